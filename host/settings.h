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
// false or a number; a choice item one of its labels in any case (spaces, "-" and "_"
// alike: "Random per Clear", "random-per-clear"), else its position from 0. A value out
// of range is clamped, with a warning.
//
// The settings file ($XDG_CONFIG_HOME/lumitrail/settings, else ~/.config/lumitrail/
// settings) holds "name = value" lines; "#" starts a comment. It keeps only the
// settings the user chose; the others take the items' defaults. It is read as a regular
// file only, with lines of at most 4 KiB and 1 MiB in all (a UTF-8 byte-order mark is
// skipped); saving changes the lines of the values that changed and adds the new ones,
// keeping the user's comments, order and the file's mode, under a lock on the settings
// folder so that programs saving at once take turns.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/options.h"
#include "host/session.h"
#include "platform/blanker.h"

struct SettingItem {
    uint32_t id = 0;
    std::string name;
    std::string option;  // the command-line switch, without its dashes
    std::string label;   // without markup and the closing colon
    uint32_t kind = 0;   // PrefKindBoolean, PrefKindInteger or PrefKindChoice
    int32_t defaultValue = 0;
    int32_t minValue = 0, maxValue = 0;  // choices: 0 .. count - 1; on/off: 0 .. 1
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

// The value of `text` for an item; false with a message. A value out of range is
// clamped and *warning says so (else it is left empty).
bool ParseSettingValue(const SettingItem& item, const std::string& text, int32_t& value, std::string* error,
                       std::string* warning);
// What an item takes: "1 to 300", "on or off", or its choices.
std::string ValueRange(const SettingItem& item);
// How a value is written: a number, "on"/"off", or the choice's label.
std::string ValueText(const SettingItem& item, int32_t value);

// "NAME=VALUE" into values; false with a message.
bool ApplySetting(const std::vector<SettingItem>& items, const std::string& assignment, SettingValues& values,
                  std::string* error, std::string* warning);

std::string SettingsPath();
// Reads a settings file into values; a missing file reads as empty. False with
// "FILE:LINE: reason"; warnings name file and line too. With `ignored`, a line that
// cannot be read is passed over and said there instead.
bool ReadSettingsFile(const std::string& path, const std::vector<SettingItem>& items, SettingValues& values,
                      std::string* error, std::vector<std::string>* warnings,
                      std::vector<std::string>* ignored = nullptr);
// Writes the chosen values into the file's lines (replacing the file at once, never
// leaving half a file; a linked file is replaced at the link's target).
bool WriteSettingsFile(const std::string& path, const std::vector<SettingItem>& items, const SettingValues& values,
                       std::string* error);

// The create tags: the raw tags of the command line first, in their order (the module
// takes the first of a tag), then one tag per item that has a value; with
// `withDefaults` every item has one, its default where none was chosen.
SettingTags TagsFor(const std::vector<SettingItem>& items, const SettingValues& values,
                    const std::vector<SettingArgument>& arguments, bool withDefaults);

// How a command takes the settings file: not at all (a hack, whose settings are
// XScreenSaver's; a reproducible render), passing over the lines it cannot read (an
// animation starts anyway), or whole (before it is written again).
enum class SettingsFileUse { None, SkipBadLines, Whole };

// What a command does before it starts an instance: the settings file, then the
// command line's settings, warnings printed to stderr. False with a one-line message.
bool GatherSettings(const std::vector<SettingArgument>& arguments, SettingsFileUse file,
                    const std::vector<SettingItem>& items, SettingValues& values, std::string* error);

// The settings part of `lumitrail prefs`: the settings file and then `assignments`
// applied, and with `save` the chosen values written to the settings file; then
// `show` (when given) gets the items, the values (empty: the default) and the file's path. The
// process's exit code.
using ShowSettingsFn =
    std::function<void(const std::vector<SettingItem>&, const SettingValues&, const std::string& path)>;
int ShowSettings(const std::vector<std::string>& assignments, bool save, const ShowSettingsFn& show = {});
