// lumicat: the catalog compiler.
//
//   lumicat header  NAME.cd OUTPUT.h               the module's built-in string table
//   lumicat catalog NAME.cd LANGUAGE.ct OUTPUT     a catalog file for one language
//
// A catalog description (.cd) lists every text by name and id with its built-in
// English:
//     #language english
//     #version 1
//     MSG_DESCRIPTION (0//)
//     Vevudoredid Ididode
//     MSG_OPEN_FAILED (1//) format
//     Could not open %s v%ld
// "format" marks a text that reaches a printf-style formatter; the others are shown
// as they stand. A translation (.ct) gives the same names with their texts:
//     ## version $VER: Lumitrail_btd.catalog 1.0 (18.03.22)
//     ## language deutsch
//     ## codeset 4
//     MSG_DESCRIPTION
//     Vevudoredid Ididode
// Lines starting with ';' are comments. Texts are UTF-8 in both files and may use the
// escapes \n, \t, \e and \\. A translation must give every text, keep the conversions
// of the English one where that is a format, and name the description's version;
// codeset 4 stores it as ISO-8859-1, 106 as UTF-8 (for languages ISO-8859-1 cannot
// write). A refusal names the line, the text and the reason.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "catalogs/catalog_writer.h"
#include "prefs/translation_check.h"
#include "system/catalog_file.h"

namespace {

struct SourceText {
    std::string name;
    std::string text;  // UTF-8
    TextUse use = TextUse::Shown;
};

struct Description {
    std::string language;
    uint32_t version = 0;
    std::vector<SourceText> texts;  // index = id
};

struct TranslatedText {
    std::string text;  // UTF-8
    // 1-based line for error messages: the text's own line, or for the language the line of its
    // command.
    size_t line = 0;
};

struct Translation {
    std::string versionText;
    // Stays 0 when the command is absent, which makes FailAt name the file without a line.
    size_t versionLine = 0;
    TranslatedText language;
    // 0 is neither accepted codeset, so a file without the command is refused by the same check as
    // a wrong number.
    uint32_t charset = 0;
    size_t charsetLine = 0;
    std::map<std::string, TranslatedText> texts;  // by name
};

// Reading stops at the first error, which names the file and the line.
struct Reader {
    std::string path;
    std::vector<std::string> lines;
    // The number of lines taken so far. It is both the index of the next line and the 1-based
    // number of the last one taken, so Fail can use it as it stands.
    size_t at = 0;
    std::string error;

    // The Fail functions return false, so a parser can record its error and give up in one return
    // statement.
    bool Fail(const std::string& message) { return FailAt(at, message); }
    // For what the file lacks, which no line can show.
    bool FailFile(const std::string& message) {
        error = path + ": " + message;
        return false;
    }
    bool FailAt(size_t line, const std::string& message) {  // line 0: the file as a whole
        if (line == 0) return FailFile(message);
        error = path + ":" + std::to_string(line) + ": " + message;
        return false;
    }
};

bool Load(const std::string& path, Reader& reader) {
    reader.path = path;
    std::ifstream in(path, std::ios::binary);
    if (!in) return reader.Fail("cannot be read");
    for (std::string line; std::getline(in, line);) {
        // The file is opened as binary, so the CR of a CRLF ending is still there and would
        // otherwise become part of a name or text.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        reader.lines.push_back(line);
    }
    return true;
}

bool Unescape(Reader& reader, const std::string& line, std::string& out) {
    out.clear();
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '\\') {
            out += line[i];
            continue;
        }
        // A backslash that ends the line yields NUL here, which matches no escape and is refused
        // like an unknown one.
        const char next = i + 1 < line.size() ? line[++i] : '\0';
        if (next == 'n') out += '\n';
        else if (next == 't') out += '\t';
        else if (next == 'e') out += '\033';
        else if (next == '\\') out += '\\';
        else return reader.Fail("unknown escape in the text");
    }
    return true;
}

// Text that does not start with a number gives 0, which the callers refuse later as a missing
// version or an unsupported codeset.
uint32_t Number(const std::string& text) { return uint32_t(std::strtoul(text.c_str(), nullptr, 10)); }

bool IsName(const std::string& s) {
    if (s.empty()) return false;
    // The cast is needed because isalnum is undefined for negative values, which a UTF-8 byte has
    // where char is signed.
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

// The line after a definition is its text.
bool TakeText(Reader& reader, std::string& text) {
    if (reader.at >= reader.lines.size()) return reader.Fail("a text is missing at the end");
    // Advances before the text is looked at, so that an error names the text's line and not the
    // name above it. The line is taken whatever it starts with: a ';' or '#' here is text, and a
    // blank line is an empty text, not a separator.
    ++reader.at;
    if (!Unescape(reader, reader.lines[reader.at - 1], text)) return false;
    return !text.empty() || reader.Fail("the text is empty");
}

bool ParseDefinition(Reader& reader, const std::string& line, Description& cd) {
    // NAME (ID//) or NAME (ID//) format
    const size_t open = line.find(" (");
    // For "MSG_OPEN_FAILED (1//) format" the name ends at " (", sscanf reads id 1 and the tail
    // "//)", and rest is " format". The %3s stops after three characters, so what follows the
    // parenthesis is judged through rest alone. Without " (" the condition below ends at its first
    // test, before open is used as an offset.
    const size_t close = line.find("//)");
    const std::string name = line.substr(0, open);
    const std::string rest = close == std::string::npos ? "" : line.substr(close + 3);
    unsigned id = 0;
    char tail[4] = {};
    if (open == std::string::npos || !IsName(name) || std::sscanf(line.c_str() + open, " (%u%3s", &id, tail) != 2 ||
        std::strcmp(tail, "//)") != 0 || !(rest.empty() || rest == " format"))
        return reader.Fail("expected NAME (ID//) or NAME (ID//) format");
    // Each id must equal the number of texts already read, which is what lets the rest of the
    // program use the index in cd.texts as the id. After ids 0 and 1, only 2 is accepted.
    if (id != cd.texts.size()) return reader.Fail("ids must run from 0 without gaps");
    for (const SourceText& t : cd.texts)
        if (t.name == name) return reader.Fail(name + " is defined twice");
    SourceText text{name, {}, rest.empty() ? TextUse::Shown : TextUse::Format};
    if (!TakeText(reader, text.text)) return false;
    cd.texts.push_back(text);
    return true;
}

// Reads commands and definitions in whatever order they come. A misspelt command falls through to
// ParseDefinition, which refuses it because '#' cannot be part of a name.
bool ReadDescription(const std::string& path, Description& cd, std::string& error) {
    Reader reader;
    bool ok = Load(path, reader);
    while (ok && reader.at < reader.lines.size()) {
        // Counting the line before parsing it makes reader.at its 1-based number for errors, and
        // leaves it pointing at the text that TakeText takes next.
        const std::string line = reader.lines[reader.at++];
        if (line.empty() || line[0] == ';') continue;
        if (line.rfind("#language ", 0) == 0) cd.language = line.substr(10);
        else if (line.rfind("#version ", 0) == 0) cd.version = Number(line.substr(9));
        else ok = ParseDefinition(reader, line, cd);
    }
    // These can be judged only once the whole file is read, so the error carries the number of its
    // last line.
    if (ok && (cd.language.empty() || cd.version == 0)) ok = reader.Fail("#language and #version are needed");
    if (ok && cd.texts.empty()) ok = reader.Fail("no texts");
    error = reader.error;
    return ok;
}

// Names may come in a different order from the description, since they are looked up there and
// stored by name. The description must already be complete, because it supplies the English text
// and its use for the check.
bool ParseTranslated(Reader& reader, const std::string& name, const Description& cd, Translation& ct) {
    if (!IsName(name)) return reader.Fail("expected the name of a text");
    if (ct.texts.count(name)) return reader.Fail(name + " is translated twice");
    const SourceText* english = nullptr;
    for (const SourceText& t : cd.texts)
        if (t.name == name) english = &t;
    if (!english) return reader.Fail(name + " is not in the description");
    // reader.at is still the line of the name, so the text is one further on. The number is kept
    // because encoding is tried only after the whole file is read.
    TranslatedText text{{}, reader.at + 1};
    if (!TakeText(reader, text.text)) return false;
    // Encode copies texts unchanged for codeset 106, so malformed bytes have to be stopped here.
    if (!sys::IsUtf8(text.text.data(), text.text.size())) return reader.Fail(name + ": not UTF-8");
    const TranslationFault fault = CheckTranslation(text.text.c_str(), english->text.c_str(), english->use);
    if (fault != TranslationFault::None)
        return reader.Fail(name + ": " + DescribeFault(fault) + " (English \"" + english->text + "\")");
    ct.texts[name] = text;
    return true;
}

// UTF-8 to ISO-8859-1; false when a character has no place there.
bool ToLatin1(const std::string& utf8, std::string& out) {
    out.clear();
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char b = static_cast<unsigned char>(utf8[i]);
        if (b < 0x80) {
            // ASCII is the same in both sets. Lead bytes C2 and C3 cover exactly U+0080 to U+00FF:
            // for C3 A9, the low two bits of C3 give C0 and the low six of A9 give 29, together
            // E9. A higher lead byte means a character beyond Latin-1.
            out += char(b);
        } else if ((b == 0xC2 || b == 0xC3) && i + 1 < utf8.size() && (utf8[i + 1] & 0xC0) == 0x80) {
            out += char((b & 0x03) << 6 | (utf8[++i] & 0x3F));
        } else {
            return false;
        }
    }
    return true;
}

// Treats each charset other than UTF-8 as ISO-8859-1, which holds because ReadTranslation lets
// only those two through. When it returns false, out may hold the part converted so far.
bool Encode(const Translation& ct, const std::string& utf8, std::string& out) {
    if (ct.charset == sys::kCharsetUtf8) {
        out = utf8;
        return true;
    }
    return ToLatin1(utf8, out);
}

// Commands and texts may be mixed freely, so the codeset may not be known until after the texts.
// Checks that need the whole file therefore follow the loop, each guarded by ok so that the first
// error is the one reported.
bool ReadTranslation(const std::string& path, const Description& cd, Translation& ct, std::string& error) {
    Reader reader;
    bool ok = Load(path, reader);
    while (ok && reader.at < reader.lines.size()) {
        const std::string line = reader.lines[reader.at++];
        if (line.empty() || line[0] == ';') continue;
        if (line.rfind("## version ", 0) == 0) {
            ct.versionText = line.substr(11);
            ct.versionLine = reader.at;
        } else if (line.rfind("## language ", 0) == 0) {
            ct.language = {line.substr(12), reader.at};
        } else if (line.rfind("## codeset ", 0) == 0) {
            ct.charset = Number(line.substr(11));
            // The commands overwrite what they set, so the last one of a kind counts, and so does
            // its line.
            ct.charsetLine = reader.at;
        } else if (line.rfind("##", 0) == 0) {
            ok = reader.Fail("unknown command");
        } else {
            ok = ParseTranslated(reader, line, cd, ct);
        }
    }
    if (ok && sys::VersionOfText(ct.versionText.c_str(), ct.versionText.size()) != cd.version)
        ok = reader.FailAt(ct.versionLine, "## version must name version " + std::to_string(cd.version));
    if (ok && ct.language.text.empty()) ok = reader.FailFile("## language is missing");
    if (ok && ct.charset != sys::kCharsetLatin1 && ct.charset != sys::kCharsetUtf8)
        ok = reader.FailAt(ct.charsetLine, "## codeset must be 4 (ISO-8859-1) or 106 (UTF-8)");
    // ParseTranslated has refused unknown names, so once this passes ct.texts holds exactly the
    // names of the description. WriteCatalogFile depends on that when it looks texts up with at().
    for (const SourceText& t : cd.texts)
        if (ok && !ct.texts.count(t.name)) ok = reader.FailFile(t.name + " is not translated");
    // A trial run whose result is thrown away: it finds characters the codeset cannot hold while
    // their line numbers are still at hand. The map is walked by name, so the text reported is the
    // first by name, not by place in the file.
    std::string encoded;
    if (ok && !Encode(ct, ct.language.text, encoded))
        ok = reader.FailAt(ct.language.line, "## language: a character that ISO-8859-1 lacks");
    for (const auto& [name, text] : ct.texts)
        if (ok && !Encode(ct, text.text, encoded))
            ok = reader.FailAt(text.line, name + ": a character that ISO-8859-1 lacks (## codeset 106 stores UTF-8)");
    error = reader.error;
    return ok;
}

bool WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return bool(out);
}

// Makes a C++ literal for the header. The NUL is written out because the literals there join into
// one array, and the compiler would add one only at the very end.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7F) {
            // Three octal digits are the longest such escape, so a digit that follows in the text
            // cannot be read as part of it. The bytes C3 A9 become \303\251.
            char octal[8];
            std::snprintf(octal, sizeof octal, "\\%03o", c);
            out += octal;
        } else {
            out += char(c);
        }
    }
    return out + "\\0\"";
}

std::string CatalogName(const std::string& cdPath) {
    // Without a slash find_last_of gives npos, and adding 1 wraps to 0, so the whole path is kept.
    // "catalogs/Lumitrail_btd.cd" ends up as "Lumitrail_btd.catalog".
    std::string base = cdPath.substr(cdPath.find_last_of('/') + 1);
    return base.substr(0, base.rfind(".cd")) + ".catalog";
}

// Builds the header in memory first, so the size of the texts is known before the output file is
// touched.
int WriteHeader(const std::string& cdPath, const Description& cd, const std::string& outPath) {
    std::ostringstream h;
    const std::string source = cdPath.substr(cdPath.find_last_of('/') + 1);
    h << "// Made by lumicat from " << source << "; change that file instead.\n"
      << "#pragma once\n\n#include <cstdint>\n\n#include \"prefs/translation_check.h\"\n\n"
      << "constexpr const char kCatalogName[] = \"" << CatalogName(cdPath) << "\";\n"
      << "constexpr int32_t kCatalogVersion = " << cd.version << ";\n"
      << "constexpr const char kCatalogBuiltInLanguage[] = \"" << cd.language << "\";\n\n"
      << "enum : int32_t {\n";
    // The enum values are the same indexes that WriteCatalogFile stores as entry ids, so the
    // module's constants and the catalogs agree as long as both come from one description.
    for (size_t id = 0; id < cd.texts.size(); ++id) h << "    " << cd.texts[id].name << " = " << id << ",\n";
    h << "};\nconstexpr int32_t kCatalogStringCount = " << cd.texts.size() << ";\n\n"
      << "// Every English text with its NUL, one after the other, and where each starts.\n"
      << "constexpr char kEnglishTexts[] =\n";
    size_t offset = 0;
    std::string offsets;
    for (const SourceText& t : cd.texts) {
        h << "    " << Quoted(t.text) << "\n";
        offsets += (offsets.empty() ? "" : ", ") + std::to_string(offset);
        // Counts the bytes of the text itself, not of its escaped literal, plus the NUL. Texts of
        // 5 and 3 bytes start at 0 and 6 and end at 10.
        offset += t.text.size() + 1;
    }
    h << "    ;\nconstexpr uint16_t kEnglishTextOffsets[kCatalogStringCount] = {" << offsets << "};\n\n"
      << "// How each text is used, which decides how its translations are checked.\n"
      << "constexpr TextUse kTextUses[kCatalogStringCount] = {\n";
    for (const SourceText& t : cd.texts)
        h << "    TextUse::" << (t.use == TextUse::Format ? "Format" : "Shown") << ",  // " << t.name << "\n";
    h << "};\n";
    // The offsets are stored as uint16_t, so texts that total more than 65535 bytes are refused
    // and no file is written.
    if (offset > 0xFFFF || !WriteFile(outPath, h.str())) {
        std::fprintf(stderr, "lumicat: cannot write %s\n", outPath.c_str());
        return 1;
    }
    return 0;
}

int WriteCatalogFile(const Description& cd, const Translation& ct, const std::string& ctPath,
                     const std::string& outPath) {
    CatalogContents contents{ct.versionText, {}, ct.charset, {}};
    bool ok = Encode(ct, ct.language.text, contents.language);
    // Goes by the description's ids, so entries come out in id order however the translation was
    // arranged.
    for (size_t id = 0; ok && id < cd.texts.size(); ++id) {
        CatalogEntry entry{int32_t(id), {}};
        ok = Encode(ct, ct.texts.at(cd.texts[id].name).text, entry.text);
        contents.entries.push_back(entry);
    }
    if (!ok) {
        std::fprintf(stderr, "%s: a text has characters that ISO-8859-1 lacks\n", ctPath.c_str());
        return 1;
    }
    const Bytes bytes = WriteCatalog(contents);

    // Read it back as the system will, so a catalog that would not load never ships.
    sys::CatalogFile check;
    // The count is compared before the loop below, which keeps its index within cd.texts.
    ok = sys::ParseCatalog(bytes.data(), bytes.size(), &check) && check.version == cd.version &&
         check.texts.size() == cd.texts.size();
    // The comparison is with the UTF-8 text of the translation, not with the encoded entry, so a
    // codeset 4 catalog passes only if reading it converts each text back to the same bytes.
    for (size_t id = 0; ok && id < check.texts.size(); ++id)
        ok = check.texts[id].text == ct.texts.at(cd.texts[id].name).text;
    if (!ok) {
        std::fprintf(stderr, "%s: the catalog does not read back as written\n", ctPath.c_str());
        return 1;
    }
    // Comes after the check, so a catalog that fails it leaves an existing output file as it was.
    if (!WriteFile(outPath, std::string(bytes.begin(), bytes.end()))) {
        std::fprintf(stderr, "lumicat: cannot write %s\n", outPath.c_str());
        return 1;
    }
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: lumicat header NAME.cd OUTPUT.h\n"
                 "       lumicat catalog NAME.cd LANGUAGE.ct OUTPUT.catalog\n");
    // Tells a wrong command line apart from a failed run, which exits with 1.
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (!((mode == "header" && argc == 4) || (mode == "catalog" && argc == 5))) return Usage();
    Description cd;
    std::string error;
    // Both modes need the description, and a translation can be checked only against a complete
    // one, so it is read first.
    if (!ReadDescription(argv[2], cd, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (mode == "header") return WriteHeader(argv[2], cd, argv[3]);
    Translation ct;
    if (!ReadTranslation(argv[3], cd, ct, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return WriteCatalogFile(cd, ct, argv[3], argv[4]);
}
