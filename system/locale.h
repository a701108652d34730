// The system's locale library: catalogs in the home system's IFF format.
//
// A catalog file is FORM CTLG with chunks FVER (version text "$VER: name V.R (date)"),
// LANG (language name), CSET (32 bytes, first word an IANA MIBenum: 4 ISO-8859-1,
// 106 UTF-8) and STRS (entries of id, length, text padded with NULs to a multiple of 4;
// a reader advances by (length + 3) & ~3). All integers big-endian. The reader is
// system/catalog_file.h; texts are handed out in UTF-8, from exchange memory, and stay
// valid until CloseCatalog.
//
// The user's languages come from LC_ALL, LC_MESSAGES and LANG (the first that is set
// and not empty), mapped to the home system's language names ("deutsch", "français",
// "español", ...; "en" is "english"), after those of LANGUAGE ("fr:de", as gettext
// takes it). The C locale ("C", "POSIX") asks for no language: the caller's own texts,
// whatever LANGUAGE says. For each language in turn, OpenCatalogA looks for
// <folder>/<language>/<name> in each catalog folder, taking the first file that is a
// catalog of the version asked for (OC_Version; 0 or absent takes any); it stops at
// the built-in language (OC_BuiltInLanguage, default "english"), whose catalog, where
// there is one, corrects the caller's own texts, which serve otherwise. A name with a
// '/' opens nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/locale.h"

namespace sys {

class Ledger;

// The preferred languages of the environment, home-system names, best first; never
// a name with a path character in it.
std::vector<std::string> LanguagesFromEnvironment();

// A locale library whose catalog folders are asked for at every OpenCatalogA.
// The ledger counts open catalogs as Memory; a refused acquisition opens nothing.
// Thread-safe: catalogs of different tasks share nothing.
std::unique_ptr<LocaleBase, void (*)(LocaleBase*)> MakeLocaleLibrary(Ledger& ledger,
                                                                     std::function<std::vector<std::string>()> folders);

}  // namespace sys
