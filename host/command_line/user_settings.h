// The user's settings: the module's preference items under short names, their values
// by number or by choice label, and the settings file that keeps them.
//
// Names come from the items' English labels, so they stay the same whatever the
// user's language: the first word of the label (before any "(" or ":", lower case)
// other than "number", "of", "a", "an" and "the"; when an earlier item has that name
// already, the label's next word. "Number of Particles:" is "particles", "Shape to
// use:" is "shape" and "Shape size:" then "size". An item whose label gives no free
// word is named by its id in hex.
//
// Each setting also has a switch on the command line, `--NAME` (`--NAME VALUE`, or
// `--NAME` and `--no-NAME` for an on/off item); where a command has an option of that
// name already ("size"), the switch is the label's words joined by "-" ("shape-size").
//
// Values: an integer item takes a whole number; an on/off item on, off, yes, no, true,
// false, 1 or 0; a choice item one of its labels in any case (spaces, "-" and "_"
// alike: "Random per Clear", "random-per-clear"). A number for a choice whose labels
// are numbers is one of those labels or no value ("fade 3" is 3 seconds, "fade 4"
// nothing), never a position; for any other choice it is the position from 0. The host
// offers what the module keeps: an integer item's range as the module clamps it.
//
// One check serves every place a value comes from; the place decides what becomes of
// a value that does not fit. On a command line (a switch, --set, prefs --set) it is a
// usage error naming the option, what was given and what the setting takes. In the
// settings file a number out of range is clamped and any other bad line passed over,
// each with a warning naming file and line; the line stays in the file as it is.
//
// The settings file ($XDG_CONFIG_HOME/lumitrail/settings, else ~/.config/lumitrail/
// settings; the home folder from HOME, else from the password database; a relative
// path is no base; on Windows %APPDATA%\Lumitrail\settings) holds "name = value"
// lines; "#" starts a comment. It keeps only the settings the user chose; the others
// take the items' defaults. It is read as a regular file only, with lines of at most
// 4 KiB and 1 MiB in all (a UTF-8 byte-order mark is skipped); saving changes the lines
// of the values that changed and adds the new ones, keeping every other line byte for
// byte and the file's mode, and never writes what the next read would refuse. It saves
// under a lock on the settings folder so that programs saving at once take turns.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/command_line/options.h"
#include "host/core/session.h"
#include "platform/blanker.h"

struct SettingItem {
    uint32_t id = 0;
    std::string name;
    std::string option;  // the command-line switch, without its dashes
    std::string label;   // without markup and the closing colon
    uint32_t kind = 0;   // PrefKindBoolean, PrefKindInteger or PrefKindChoice
    int32_t defaultValue = 0;
    int32_t minValue = 0, maxValue = 0;  // integers: what the module keeps; choices: 0 .. count - 1; on/off: 0 .. 1
    std::vector<std::string> choices;    // labels without markup
};

struct ModuleTexts {
    std::string name, description, author;
};

// One optional value per item, in item order; empty ones take the item's default.
using SettingValues = std::vector<std::optional<int32_t>>;

// The items behind a descriptor, read in place with bounded reads.
std::vector<SettingItem> ReadSettingItems(const ModuleDescriptor* descriptor);
ModuleTexts ReadModuleTexts(const ModuleDescriptor* descriptor);
// Opens the module on a system of its own with the built-in English texts, reads its
// items (and texts, when asked) and closes it again. False with a one-line message.
bool LoadSettingItems(std::vector<SettingItem>& items, ModuleTexts* texts, std::string* error);
// The same for a module linked into the program (the page, the Windows programs), its
// catalogs in `catalogFolder`.
bool LoadLinkedSettingItems(const Resident* resident, const std::string& catalogFolder, std::vector<SettingItem>& items,
                            std::string* error);

// While it lives, a library that opens a catalog finds the user's language to be the
// built-in one (or that of another LC_ALL value).
class BuiltInLanguage {
public:
    explicit BuiltInLanguage(const char* locale = "C");
    ~BuiltInLanguage();
    BuiltInLanguage(const BuiltInLanguage&) = delete;
    BuiltInLanguage& operator=(const BuiltInLanguage&) = delete;

private:
    std::optional<std::string> saved_;
};

// The items' labels as the module gives them under `locale` (an LC_ALL value; null:
// the user's language), for help and dialogs, in place of the built-in English ones;
// names, values and choices stay. False, with the labels unchanged, when the module
// cannot be read.
bool UseLabelsOf(const char* locale, std::vector<SettingItem>& items);

// The name for a label, given the names of the items before it ("" when none is free).
std::string SettingName(const std::string& label, const std::vector<std::string>& taken);
// A label in the form values are compared in: lower case, words joined by "-".
std::string ValueWord(const std::string& label);

// What the check of a value makes of it.
enum class ValueCheck {
    Taken,
    OutOfRange,     // a number outside what the setting takes; `value` is the nearest
    NotAValue,      // nothing the setting takes (or a line that is no "NAME = VALUE")
    UnknownSetting  // no setting has the name
};

struct CheckedValue {
    ValueCheck check = ValueCheck::NotAValue;
    int32_t value = 0;
    std::string problem;  // unless taken, what is wrong: "out of range (1 to 300)"
};

// The one check of a value for an item.
CheckedValue CheckSettingValue(const SettingItem& item, const std::string& text);
// "NAME=VALUE" against the items; `index` is the item's when there is one of the name.
CheckedValue CheckAssignment(const std::vector<SettingItem>& items, const std::string& assignment, size_t& index);
// On a command line a value that is not taken is a usage error. This is its message
// for `--set NAME=VALUE` (and prefs --set), in the words of every bad option value:
// "bad value 'particles=999' for --set (particles takes 1 to 300)".
std::string SetRefusal(const std::vector<SettingItem>& items, size_t index, const std::string& assignment,
                       const CheckedValue& checked);

// What an item takes: "1 to 300", "on or off", or its choices.
std::string ValueRange(const SettingItem& item);
// How a value is written: a number, "on"/"off", or the choice's label.
std::string ValueText(const SettingItem& item, int32_t value);

// The settings file's path; none, with the reason in *why, when there is no folder
// for it (neither variable names an absolute folder and the user has no home folder in
// the password database).
std::optional<std::string> SettingsPath(std::string* why);
// Reads a settings file into values; a missing file reads as empty. Each line that
// does not fit is said in `warnings` ("FILE:LINE: ...") and passed over, or clamped.
// False with "FILE[:LINE]: reason" when the file cannot be read as a whole (not a
// regular file, a line or the file too long, a read error).
bool ReadSettingsFile(const std::string& path, const std::vector<SettingItem>& items, SettingValues& values,
                      std::string* error, std::vector<std::string>* warnings);
// Writes `values` (the settings a save sets) into the file's lines: the line that
// counts for each is changed in place, a bad line of it mended, new ones added, every
// other line kept byte for byte. The file is replaced at once, never left half
// written (a linked file is replaced at the link's target); false with a message when
// the file cannot be read whole, or when the result would not read back.
bool WriteSettingsFile(const std::string& path, const std::vector<SettingItem>& items, const SettingValues& values,
                       std::string* error);

// Held around a read, change and write of the settings file, so that programs saving
// at once take turns and none writes back what another has just changed. The lock is
// on the settings folder: no file of its own to leave behind (on Windows, where a
// folder takes no lock, on the file "settings.lock" beside the settings, held with
// LockFileEx, in which the holder writes its name). While another program holds it,
// Take waits at most `wait`, saying so on standard error once the wait is longer than
// a save takes (not on Windows, whose programs have none); then false with a message
// naming the holder as far as the kernel tells it.
class SettingsLock {
public:
    SettingsLock() = default;
    ~SettingsLock();
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;
    bool Take(const std::string& path, std::chrono::milliseconds wait, std::string* error);

private:
#ifdef _WIN32
    void* file_ = nullptr;  // the lock file's handle
#else
    int fd_ = -1;
#endif
};
// How long a save waits for another: saves take milliseconds, so a lock held longer
// belongs to a program that is stuck.
constexpr std::chrono::seconds kSettingsLockWait{10};

// The user's settings as a program with no terminal takes them (the Windows saver and
// its settings dialog, with the module linked in). A settings file that is missing
// gives no values; one that cannot be read (unreadable, a line too long, used by
// another program) gives none either and says why in `problems`; lines that do not fit
// are passed over or clamped and said there too. `problems` are for a person to read,
// in a dialog; a saver starts with what was read and tells no one.
struct StoredSettings {
    std::vector<SettingItem> items;  // named from the English labels
    SettingValues values;            // one per item; empty: the item's default
    std::string path;                // the settings file; "" when there is none
    std::vector<std::string> problems;
};
// False with a message when the module's items cannot be read (no items then).
bool ReadStoredSettings(const Resident* resident, const std::string& catalogFolder, StoredSettings& stored,
                        std::string* error);
// The create tags of what ReadStoredSettings found, none when it found nothing.
SettingTags StoredSettingTags(const Resident* resident, const std::string& catalogFolder);
// Saves `values` (every item's value that is set) into the settings file under its lock,
// waiting for another saver at most kSettingsLockWait. False with a message for a
// person (the file is then as it was).
bool SaveStoredSettings(const StoredSettings& stored, const SettingValues& values, std::string* error);

// The create tags: the raw tags of the command line first, in their order (the module
// takes the first of a tag), then one tag per item that has a value; with
// `withDefaults` every item has one, its default where none was chosen.
SettingTags TagsFor(const std::vector<SettingItem>& items, const SettingValues& values,
                    const std::vector<SettingArgument>& arguments, bool withDefaults);

// Whether a command reads the settings file: not a hack, whose settings are
// XScreenSaver's, nor a reproducible render.
enum class SettingsFileUse { None, Read };

// What a command does before it starts an instance: the settings file, then the
// command line's settings (checked as they were parsed), warnings printed to stderr:
// a file that cannot be read is not used. False with a one-line message.
bool GatherSettings(const std::vector<SettingArgument>& arguments, SettingsFileUse file,
                    const std::vector<SettingItem>& items, SettingValues& values, std::string* error);

// The create tags of a render. A reproducible run (--clock) takes only the command
// line's settings, never the settings file's, and the module's defaults for the rest;
// any other run takes the settings file under the command line and every item's value.
// False with a one-line message (GatherSettings').
bool RenderTags(const RenderOptions& options, const std::vector<SettingItem>& items, SettingTags& tags,
                std::string* error);

// The settings part of `lumitrail prefs`: the settings file and then `assignments`
// applied (a refused one is a usage error), and with `save` those written to the
// settings file first; then `show` (when given) gets the items, the values (empty: the
// default) and the file's path ("" when there is none). The process's exit code.
using ShowSettingsFn =
    std::function<void(const std::vector<SettingItem>&, const SettingValues&, const std::string& path)>;
int ShowSettings(const std::vector<std::string>& assignments, bool save, const ShowSettingsFn& show = {});
