/*
 * Turns the settings a blanker module publishes into named items, checks texts given for them, and
 * reads, merges and saves the user's settings file. Loading comes first: the module is opened, its
 * items are copied out with their names, switches and ranges, and it is closed again. Texts from
 * the file and from the command line then go through CheckAssignment, which finds the item by name
 * and leaves the value to CheckSettingValue. Values are kept in a list parallel to the items,
 * where an empty entry means nothing was given. TagsFor turns that list into the module's tags,
 * and a save rewrites the file under a lock, so that what other lines say is carried over.
 */
#include "host/command_line/user_settings.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/command_line/command_line.h"
#include "host/core/files.h"
#include "host/core/open_module.h"
#include "host/core/published.h"
#include "settings/table.h"

namespace {

// Both bounds hold for reading and for saving: ReadBack applies them to the merged lines first, so
// that a save does not leave a file the next read refuses.
constexpr size_t kMaxLine = 4096;
constexpr size_t kMaxFile = 1 << 20;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Passed over when a name is taken from a label, so that "Number of stars" is named "stars" and
// not "number".
const char* const kFillerWords[] = {"number", "of", "a", "an", "the"};

// Drops the label markup of the host's text display (ESC "l", ESC "A[hex]") and the
// space after an image.
std::string WithoutMarkup(const std::string& text) {
    size_t at = 0;
    // Takes off one piece of markup a turn, so several in a row at the start all go; markup
    // further into the text stays. ESC "lSpeed" gives "Speed", and ESC "A[1f] Stars" gives
    // "Stars".
    while (at + 1 < text.size() && text[at] == '\033') {
        if (text[at + 1] != 'A') {
            at += 2;
            continue;
        }
        size_t close = text.find(']', at);
        // An image without its closing bracket ends the search, and the text is kept from that ESC
        // on.
        if (close == std::string::npos) break;
        at = close + 1;
        if (at < text.size() && text[at] == ' ') ++at;
    }
    return text.substr(at);
}

std::string Trimmed(const std::string& text) {
    // The carriage return is among the blanks so that a file with CR LF line ends reads like any
    // other. A text of blanks alone must return here, since substr throws when it starts at npos.
    size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Lower-case words of a text, split at everything that is not a letter or digit
// (a "." between digits stays, so "0.5" is one word).
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Needs a digit on both sides: "1.5" stays one word, while "5." and ".5" both give "5".
        bool decimalPoint = c == '.' && !word.empty() && std::isdigit(static_cast<unsigned char>(word.back())) &&
                            i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]));
        // Bytes from 0x80 count as letters, which keeps the bytes of a UTF-8 letter together in
        // one word.
        if (std::isalnum(c) || c >= 0x80 || decimalPoint) {
            word += char(std::tolower(c));
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

std::string Joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) out += (out.empty() ? "" : "-") + word;
    return out;
}

// An item's id in hex, the name of an item whose label gives none.
std::string HexName(uint32_t id) {
    // "0x", eight digits and the closing NUL take 11 of the 16 bytes.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", id);
    return text;
}

// A label as values are given for it: without markup, blanks and the closing colon.
std::string PlainLabel(const std::string& text) {
    std::string label = Trimmed(WithoutMarkup(text));
    if (!label.empty() && label.back() == ':') label.pop_back();
    return label;
}

// Leaves name and option empty: they depend on the items before this one and on the commands' own
// options, so ReadSettingItems fills them in.
SettingItem SettingFor(const PublishedItem& published) {
    SettingItem item;
    item.id = published.id;
    item.label = PlainLabel(published.label);
    item.kind = published.kind;
    item.defaultValue = published.defaultValue;
    item.minValue = published.minValue;
    item.maxValue = published.maxValue;
    if (item.kind == PrefKindChoice) {
        for (const std::string& choice : published.choices) item.choices.push_back(Trimmed(WithoutMarkup(choice)));
        // A choice's value is the position of its label, so four labels give a highest value of 3.
        // Without labels this is -1, which the last step below raises to the lowest value.
        item.maxValue = int32_t(item.choices.size()) - 1;
    } else if (item.kind != PrefKindInteger) {
        item.minValue = 0;
        item.maxValue = 1;
    }
    // What the module keeps is what a host offers: Clear Interval's item goes up to
    // 3000 seconds, of which the module keeps at most 300.
    for (const SettingRow& row : kSettingTable)
        if (row.tag == item.id && row.kind == SettingKind::Integer && row.clamped && item.kind == PrefKindInteger) {
            // The table can only narrow the published range: the higher of the two lows and the
            // lower of the two highs are taken.
            item.minValue = std::max(item.minValue, row.low);
            item.maxValue = std::min(item.maxValue, row.high);
        }
    // A range the wrong way round (or a choice without labels) holds its lowest value only.
    item.maxValue = std::max(item.maxValue, item.minValue);
    return item;
}

// A decimal number as labels and values write it: "25", "0.5", "-3"; nothing else.
std::optional<double> DecimalNumber(const std::string& text) {
    // Digits are counted so that "-" and "." alone are refused, while "5." and ".5" pass. An empty
    // text is fine too: text[0] is then the string's closing NUL, and no digits are found. A plus
    // sign, an exponent or 0x-hex is no number here.
    size_t digits = 0, points = 0;
    for (size_t i = text[0] == '-' ? 1 : 0; i < text.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(text[i]))) ++digits;
        else if (text[i] == '.' && points++ == 0) continue;
        else return std::nullopt;
    }
    if (digits == 0) return std::nullopt;
    return std::strtod(text.c_str(), nullptr);
}

// One label that is a number is enough. With "off", "0.5" and "2" as labels, CheckSettingValue
// then refuses "1" instead of taking it as the position of "0.5".
bool HasNumberLabels(const SettingItem& item) {
    return std::any_of(item.choices.begin(), item.choices.end(),
                       [](const std::string& label) { return DecimalNumber(label).has_value(); });
}

// Expects the lower-case form ValueWord gives, and leaves `value` alone when it returns false. "1"
// and "0" are not known here; CheckSettingValue takes them as whole numbers in the range 0 to 1.
bool ParseBoolean(const std::string& word, int32_t& value) {
    static const char* const kOn[] = {"on", "yes", "true"};
    static const char* const kOff[] = {"off", "no", "false"};
    for (const char* on : kOn)
        if (word == on) return value = 1, true;
    for (const char* off : kOff)
        if (word == off) return value = 0, true;
    return false;
}

// The match is exact, case included. When nothing matches, `index` is left at items.size(), which
// MergedLines and ReadSettingsFile test for. The pointer leads into `items` and holds only as long
// as that vector is not changed.
const SettingItem* FindItem(const std::vector<SettingItem>& items, const std::string& name, size_t& index) {
    for (index = 0; index < items.size(); ++index)
        if (items[index].name == name) return &items[index];
    return nullptr;
}

// A settings line's text without its comment and surrounding blanks.
std::string Assignment(const std::string& line) { return Trimmed(line.substr(0, line.find('#'))); }

// The lines of a settings file, read with a bound on each line and on the whole, as a
// regular file only; a UTF-8 byte-order mark before the first is taken off and said in
// `marked`. A missing file has none. False with "FILE[:LINE]: reason".
bool ReadSettingsLines(const std::string& path, std::vector<std::string>& lines, bool& marked, std::string* error) {
    lines.clear();
    marked = false;
    int fd = OpenRegularFile(path);
    if (fd < 0) {
        // No file yet counts as success with no lines: a read then gives no values, and a save
        // starts a new file.
        if (errno == ENOENT) return true;
        *error = path + ": cannot be read (" + (errno == ENODEV ? "not a regular file" : std::strerror(errno)) + ")";
        return false;
    }
    LineReader reader(fd, kMaxLine);
    std::string_view line;
    // Counts a newline for each line, and the byte-order mark too, as it is taken off only after
    // the count. ReadBack reaches the same sum from the other side. A total of exactly kMaxFile is
    // still accepted.
    size_t total = 0;
    bool ok = true;
    // A failure clears `ok` instead of returning, so that every way out of the loop passes the
    // close below.
    for (size_t number = 1; ok; ++number) {
        LineReader::Result result = reader.Next(line);
        if (result == LineReader::Result::End) break;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        if (result == LineReader::Result::Failed) {
            *error = path + ": cannot be read (" + std::strerror(errno) + ")";
            ok = false;
        } else if (result == LineReader::Result::TooLong) {
            *error = where + "line too long";
            ok = false;
        } else if ((total += line.size() + 1) > kMaxFile) {
            *error = path + ": too large for a settings file";
            ok = false;
        } else {
            // Editors on other systems begin a UTF-8 file with a byte-order mark.
            if (number == 1 && line.starts_with(kByteOrderMark)) {
                line.remove_prefix(kByteOrderMark.size());
                marked = true;
            }
            lines.emplace_back(line);
        }
    }
    close(fd);
    return ok;
}

// Whether lines written after a byte-order mark (or not) would read back: no line and
// not the whole past the read's bounds. False with the reason.
bool ReadBack(const std::string& path, const std::vector<std::string>& lines, bool marked, std::string* error) {
    size_t total = marked ? kByteOrderMark.size() : 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        // For the first line `total` still holds just the mark's size, and the mark is part of
        // that line when it is read. With a mark, a first line of 4094 bytes counts as 4097 and is
        // refused.
        const size_t length = lines[i].size() + (i == 0 ? total : 0);
        if (length > kMaxLine) {
            *error = path + ":" + std::to_string(i + 1) + ": the line would be longer than " +
                     std::to_string(kMaxLine) + " bytes, more than a settings file may hold; nothing was saved";
            return false;
        }
        total += lines[i].size() + 1;
    }
    if (total > kMaxFile) {
        *error = path + ": the settings would take " + std::to_string(total) + " bytes, more than a settings file " +
                 "may hold (" + std::to_string(kMaxFile) + "); nothing was saved";
        return false;
    }
    return true;
}

// A settings file's lines with the values a save sets: for each, the line that counts
// (its last) is changed in place unless it says that value already, its comment kept,
// and its other lines that do not read (a bad value, one out of range) are mended;
// settings the file lacks are added at its end with their label. Every other line
// stays as the user wrote it.
std::vector<std::string> MergedLines(std::vector<std::string> lines, const std::vector<SettingItem>& items,
                                     const SettingValues& values) {
    // Three tables describe the lines as they were read: the last line naming each item, and for
    // each line its check and its item, or items.size() when it names none. Blank lines and pure
    // comments fall in that last group and so are left alone.
    std::vector<std::optional<size_t>> lastLine(items.size());
    std::vector<CheckedValue> checks(lines.size());
    std::vector<size_t> lineItem(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        checks[i] = CheckAssignment(items, Assignment(lines[i]), lineItem[i]);
        // A later line overwrites an earlier one, and a line with a bad value counts too. Reading
        // passes over such a line, so it has to be mended for the file to end with the saved
        // value.
        if (lineItem[i] < items.size()) lastLine[lineItem[i]] = i;
    }
    if (lines.empty()) lines.push_back("# Lumitrail settings, written by `lumitrail prefs --save`: name = value.");
    for (size_t item = 0; item < items.size() && item < values.size(); ++item) {
        // A setting without a value is not part of this save, and its lines stay even when they do
        // not read.
        if (!values[item]) continue;
        const std::string assignment = items[item].name + " = " + ValueText(items[item], *values[item]);
        if (!lastLine[item]) {
            // New lines go in at the end only, so the positions in lastLine, checks and lineItem
            // stay right. A missing setting adds, for example, a blank line, "# Stars (1 to 100)"
            // and "stars = 25".
            lines.insert(lines.end(),
                         {"", "# " + items[item].label + " (" + ValueRange(items[item]) + ")", assignment});
            continue;
        }
        // Runs over the lines as first read, not those added since. With a range of 1 to 10 and
        // the lines "speed = 5", "speed = 99" and "speed = 7", saving 9 keeps the first, which
        // reads well and is overruled later, and rewrites the other two as "speed = 9".
        for (size_t i = 0; i < checks.size(); ++i) {
            const bool counts = i == *lastLine[item];
            if (lineItem[i] != item ||
                (checks[i].check == ValueCheck::Taken && (!counts || checks[i].value == *values[item])))
                continue;
            // Saving 7 over "speed = 3 # slow" gives "speed = 7  # slow": the comment is carried
            // over from its "#" on.
            const size_t comment = lines[i].find('#');
            lines[i] = assignment + (comment == std::string::npos ? "" : "  " + lines[i].substr(comment));
        }
    }
    return lines;
}

// What a settings line that does not fit makes of the value, for its warning.
std::string LineProblem(const std::string& where, const std::string& text, const SettingItem* item,
                        const CheckedValue& checked) {
    // `item` may be null when no setting was found. It is followed only for a value out of range,
    // which CheckAssignment reports for a found item alone.
    const std::string said = where + "'" + text + "': " + checked.problem;
    if (checked.check == ValueCheck::OutOfRange) return said + "; using " + ValueText(*item, checked.value);
    return said + "; the line is passed over";
}

bool IsFiller(const std::string& word) {
    return std::any_of(std::begin(kFillerWords), std::end(kFillerWords), [&](const char* f) { return word == f; });
}

// The short name serves as the switch unless a command has taken it or its "no-" form, since a
// switch can be given both ways. Then the words of the label are joined: with "size" taken, "Size
// of the stars" gets the switch "size-stars", while its name in the settings file stays "size".
std::string SwitchName(const SettingItem& item) {
    if (!IsCommandOption(item.name) && !IsCommandOption("no-" + item.name)) return item.name;
    std::vector<std::string> words;
    for (const std::string& word : Words(item.label.substr(0, item.label.find_first_of("(:"))))
        if (!IsFiller(word)) words.push_back(word);
    return Joined(words);
}

}  // namespace

// Takes the first word before a "(" or ":" that is neither a filler nor taken. After "Number of
// stars" has become "stars", "Stars speed" becomes "speed", so the names depend on the order of
// the items. The result is empty when no word is left.
std::string SettingName(const std::string& label, const std::vector<std::string>& taken) {
    for (const std::string& word : Words(label.substr(0, label.find_first_of("(:")))) {
        if (!IsFiller(word) && std::find(taken.begin(), taken.end(), word) == taken.end()) return word;
    }
    return {};
}

// Values and labels are compared in this form, so "Very Fast", "very fast" and "very-fast" are the
// same value.
std::string ValueWord(const std::string& label) { return Joined(Words(label)); }

std::string ValueRange(const SettingItem& item) {
    if (item.kind == PrefKindInteger) return std::to_string(item.minValue) + " to " + std::to_string(item.maxValue);
    if (item.kind == PrefKindBoolean) return "on or off";
    std::string out;
    for (const std::string& choice : item.choices) out += (out.empty() ? "" : ", ") + choice;
    return out;
}

std::vector<SettingItem> ReadSettingItems(const ModuleDescriptor* descriptor) {
    std::vector<SettingItem> items;
    std::vector<std::string> names;
    // The order of the steps matters: a name needs the names already given, the switch needs the
    // name, and the name must be noted before the item is moved away.
    for (const PublishedItem& published : ReadPublished(descriptor).items) {
        SettingItem item = SettingFor(published);
        item.name = SettingName(item.label, names);
        if (item.name.empty()) item.name = HexName(item.id);
        item.option = SwitchName(item);
        names.push_back(item.name);
        items.push_back(std::move(item));
    }
    return items;
}

ModuleTexts ReadModuleTexts(const ModuleDescriptor* descriptor) {
    if (!descriptor) return {};
    return {TextAt(descriptor->name), TextAt(descriptor->description), TextAt(descriptor->author)};
}

// Replaces the labels alone. Names, switches and choices stay as they were loaded, so what a user
// types or saves does not change with the language. On false the items are untouched.
bool UseLabelsOf(const char* locale, std::vector<SettingItem>& items) {
    sys::System system;
    OpenModule module;
    std::string error;
    {
        // The language is in force only while the module is opened. A null locale opens it without
        // one being set.
        std::optional<BuiltInLanguage> language;
        if (locale) language.emplace(locale);
        if (!OpenBlankerModule(system, kModuleFile, module, &error)) return false;
    }
    const std::vector<SettingItem> shown = ReadSettingItems(BlankerVectorsOf(module.base)->Describe(module.base));
    CloseBlankerModule(system, module);
    // Labels are matched by position, which makes sense only when both lists have the same length.
    if (shown.size() != items.size()) return false;
    for (size_t i = 0; i < items.size(); ++i) items[i].label = shown[i].label;
    return true;
}

namespace {

// The items (and texts) of a module that `open` opens on a system of its own with the
// built-in English texts.
bool LoadEnglishItems(const std::function<bool(sys::System&, OpenModule&)>& open, std::vector<SettingItem>& items,
                      ModuleTexts* texts) {
    sys::System system;
    OpenModule module;
    {
        BuiltInLanguage english;
        if (!open(system, module)) return false;
    }
    // The descriptor is the open module's, so the items and texts are read from it before the
    // module is closed.
    const ModuleDescriptor* descriptor = BlankerVectorsOf(module.base)->Describe(module.base);
    items = ReadSettingItems(descriptor);
    if (texts) *texts = ReadModuleTexts(descriptor);
    CloseBlankerModule(system, module);
    return true;
}

}  // namespace

bool LoadSettingItems(std::vector<SettingItem>& items, ModuleTexts* texts, std::string* error) {
    return LoadEnglishItems(
        [&](sys::System& system, OpenModule& module) { return OpenBlankerModule(system, kModuleFile, module, error); },
        items, texts);
}

bool LoadLinkedSettingItems(const Resident* resident, const std::string& catalogFolder, std::vector<SettingItem>& items,
                            std::string* error) {
    return LoadEnglishItems(
        [&](sys::System& system, OpenModule& module) {
            return OpenLinkedModule(system, resident, catalogFolder, module, error);
        },
        items, nullptr);
}

// Labels are tried first, then the words for on and off, then whole numbers, which for a choice
// are positions. With "slow", "normal" and "fast" at 0 to 2, "Fast" gives 2, "1" gives 1, and "7"
// is out of range with 2 as its value. With "0.5", "1" and "2", "1.0" gives position 1, and "3" is
// not a value.
CheckedValue CheckSettingValue(const SettingItem& item, const std::string& text) {
    const std::string trimmed = Trimmed(text), word = ValueWord(trimmed);
    const std::optional<double> number = DecimalNumber(trimmed);
    // A number matches a label that is the same number ("0.50" is "0.5", "-5" is not
    // "5"), anything else a label of the same words.
    for (size_t i = 0; i < item.choices.size(); ++i) {
        const std::optional<double> label = DecimalNumber(item.choices[i]);
        if (number ? label && *label == *number : !word.empty() && ValueWord(item.choices[i]) == word)
            return {ValueCheck::Taken, int32_t(i), {}};
    }
    int32_t value = 0;
    if (item.kind == PrefKindBoolean && ParseBoolean(word, value)) return {ValueCheck::Taken, value, {}};
    // Takes 0x-hex as well, so "0x10" is 16. "5.0" is refused for an integer setting: it does not
    // parse here, and its point keeps it from the step below, which is for numbers too long for 64
    // bits.
    std::optional<int64_t> integer = ParseInteger(trimmed);
    // Digits past what a whole number holds are still a number, out of any range.
    if (!integer && number && trimmed.find('.') == std::string::npos) integer = *number < 0 ? INT64_MIN : INT64_MAX;
    // Where labels are numbers, a number is a label or nothing: never a position.
    if (!integer || (item.kind == PrefKindChoice && HasNumberLabels(item))) {
        if (item.kind == PrefKindInteger)
            return {ValueCheck::NotAValue, 0, "not a whole number (" + ValueRange(item) + ")"};
        if (item.kind == PrefKindBoolean) return {ValueCheck::NotAValue, 0, "not on or off"};
        return {ValueCheck::NotAValue, 0, "not one of " + ValueRange(item)};
    }
    // The clamp needs a lowest value not above the highest, which SettingFor sees to. It is done
    // in 64 bits, so the result fits the 32-bit value. In a range of 1 to 100, "250" comes back as
    // out of range with 100, which a settings file uses and a command line refuses.
    const int64_t clamped = std::clamp<int64_t>(*integer, item.minValue, item.maxValue);
    if (clamped == *integer) return {ValueCheck::Taken, int32_t(clamped), {}};
    std::string range = ValueRange(item);
    if (item.kind == PrefKindChoice)
        range = std::to_string(item.minValue) + " to " + std::to_string(item.maxValue) + " for " + range;
    return {ValueCheck::OutOfRange, int32_t(clamped), "out of range (" + range + ")"};
}

CheckedValue CheckAssignment(const std::vector<SettingItem>& items, const std::string& assignment, size_t& index) {
    // Stays so when the text has no "=" or names no setting, which tells callers that no item is
    // meant. The split is at the first "=", so a further one belongs to the value.
    index = items.size();
    const size_t eq = assignment.find('=');
    if (eq == std::string::npos) return {ValueCheck::NotAValue, 0, "not NAME = VALUE"};
    const std::string name = Trimmed(assignment.substr(0, eq));
    const SettingItem* item = FindItem(items, name, index);
    if (!item) return {ValueCheck::UnknownSetting, 0, "no setting is named '" + name + "'"};
    return CheckSettingValue(*item, assignment.substr(eq + 1));
}

std::string SetRefusal(const std::vector<SettingItem>& items, size_t index, const std::string& assignment,
                       const CheckedValue& checked) {
    const std::string takes = checked.check == ValueCheck::UnknownSetting
                                  ? checked.problem + "; lumitrail prefs lists them"
                                  : items[index].name + " takes " + ValueRange(items[index]);
    return "bad value '" + assignment + "' for --set (" + takes + ")";
}

// Gives the form a save writes and a warning shows: 2 among "slow", "normal" and "fast" is "fast".
// A position that has no label is written as its number, and the test for negatives must come
// before the cast to size_t.
std::string ValueText(const SettingItem& item, int32_t value) {
    if (item.kind == PrefKindBoolean) return value ? "on" : "off";
    if (item.kind == PrefKindChoice && value >= 0 && size_t(value) < item.choices.size())
        return item.choices[size_t(value)];
    return std::to_string(value);
}

bool ReadSettingsFile(const std::string& path, const std::vector<SettingItem>& items, SettingValues& values,
                      std::string* error, std::vector<std::string>* warnings) {
    std::vector<std::string> lines;
    bool marked;
    if (!ReadSettingsLines(path, lines, marked, error)) {
        *error = Printable(*error);
        return false;
    }
    // Grows the list without clearing it, so values already there stay when the file does not name
    // their setting. Callers that want the file's values alone empty it first.
    values.resize(items.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string text = Assignment(lines[i]);
        // Blank lines and pure comments must be skipped here, or each would be warned of as not
        // NAME = VALUE.
        if (text.empty()) continue;
        size_t index;
        const CheckedValue checked = CheckAssignment(items, text, index);
        // A value out of range counts as the nearest one allowed. A line that is no value leaves
        // what an earlier line set.
        if (checked.check == ValueCheck::Taken || checked.check == ValueCheck::OutOfRange)
            values[index] = checked.value;
        // What the file holds is shown escaped: it is not for the terminal to obey.
        if (checked.check != ValueCheck::Taken)
            warnings->push_back(Printable(LineProblem(path + ":" + std::to_string(i + 1) + ": ", text,
                                                      index < items.size() ? &items[index] : nullptr, checked)));
    }
    return true;
}

// This reads the file, changes the lines and writes them back, so the caller must hold the
// SettingsLock throughout: otherwise two saves at once could lose one's changes.
bool WriteSettingsFile(const std::string& path, const std::vector<SettingItem>& items, const SettingValues& values,
                       std::string* error) {
    std::vector<std::string> lines;
    bool marked;
    // A file that cannot be read ends the save here, before the output is opened, so its lines are
    // not replaced by ones merged from nothing.
    if (!MakeFolders(path, error) || !ReadSettingsLines(path, lines, marked, error)) return false;
    lines = MergedLines(std::move(lines), items, values);
    if (!ReadBack(path, lines, marked, error)) return false;
    OutputFile file;
    if (!file.Open(path, OutputFile::Use::Stream, error)) return false;
    // Written as bytes: a line may hold anything, a NUL too.
    if (marked) std::fwrite(kByteOrderMark.data(), 1, kByteOrderMark.size(), file.stream());
    for (const std::string& line : lines) {
        std::fwrite(line.data(), 1, line.size(), file.stream());
        std::fputc('\n', file.stream());
    }
    return file.Commit(error);
}

// Raw tags come first, in the order given, then at most one tag for each item. A setting without a
// value gets its default or, without `withDefaults`, no tag. `values` may be shorter than the
// items. A negative value wraps in the cast: -1 becomes 0xFFFFFFFF.
SettingTags TagsFor(const std::vector<SettingItem>& items, const SettingValues& values,
                    const std::vector<SettingArgument>& arguments, bool withDefaults) {
    SettingTags tags;
    for (const SettingArgument& argument : arguments)
        if (argument.raw) tags.emplace_back(argument.tag, argument.value);
    for (size_t i = 0; i < items.size(); ++i) {
        std::optional<int32_t> value = i < values.size() ? values[i] : std::nullopt;
        if (!value && withDefaults) value = items[i].defaultValue;
        if (value) tags.emplace_back(items[i].id, uint32_t(*value));
    }
    return tags;
}

bool GatherSettings(const std::vector<SettingArgument>& arguments, SettingsFileUse file,
                    const std::vector<SettingItem>& items, SettingValues& values, std::string* error) {
    // The file's values are laid down first and the command line's over them, so the command line
    // wins, and of two arguments for one setting the later. `error` must not be null, and it may
    // hold text after a true result, when the file could not be used.
    values.assign(items.size(), std::nullopt);
    std::vector<std::string> warnings;
    std::string why;
    const std::optional<std::string> path = file == SettingsFileUse::Read ? SettingsPath(&why) : std::nullopt;
    if (file == SettingsFileUse::Read && !path) {
        warnings.push_back(why);
    } else if (path && !ReadSettingsFile(*path, items, values, error, &warnings)) {
        // An animation starts anyway, with the command line's settings.
        warnings.push_back(*error + "; the settings file is not used");
        values.assign(items.size(), std::nullopt);
    }
    for (const SettingArgument& argument : arguments) {
        // Raw tags have no item to be checked against; TagsFor picks them up from the same
        // arguments.
        if (argument.raw) continue;
        size_t index;
        const CheckedValue checked = CheckAssignment(items, argument.text, index);
        if (checked.check != ValueCheck::Taken) {
            *error = SetRefusal(items, index, argument.text, checked);
            return false;
        }
        values[index] = checked.value;
    }
    // Reached only when the arguments are good, so a refused command line shows its error without
    // the file's warnings.
    for (const std::string& warning : warnings) std::fprintf(stderr, "lumitrail: warning: %s\n", warning.c_str());
    return true;
}

bool RenderTags(const RenderOptions& options, const std::vector<SettingItem>& items, SettingTags& tags,
                std::string* error) {
    SettingValues values;
    // With a clock the run must not depend on the user's file, so only the command line counts,
    // and the defaults are left out below. `--particles 50` then gives that one tag, where a run
    // without a clock gives a tag for every item.
    if (!GatherSettings(options.settings, options.clock ? SettingsFileUse::None : SettingsFileUse::Read, items, values,
                        error))
        return false;
    tags = TagsFor(items, values, options.settings, !options.clock);
    return true;
}

bool ReadStoredSettings(const Resident* resident, const std::string& catalogFolder, StoredSettings& stored,
                        std::string* error) {
    // False means that the module's items could not be loaded. Trouble with the settings file goes
    // into `problems` and still returns true, with the items there and no values.
    stored = {};
    if (!LoadLinkedSettingItems(resident, catalogFolder, stored.items, error)) return false;
    stored.values.assign(stored.items.size(), std::nullopt);
    std::string why;
    const std::optional<std::string> path = SettingsPath(&why);
    if (!path) {
        // `path` stays empty here, which is how SaveStoredSettings knows that there is nowhere to
        // save.
        stored.problems.push_back(why);
    } else if (stored.path = *path; !ReadSettingsFile(*path, stored.items, stored.values, &why, &stored.problems)) {
        stored.problems.push_back(why + "; the settings file is not used");
        stored.values.assign(stored.items.size(), std::nullopt);
    }
    return true;
}

// Without defaults, only settings the file names become tags. Problems with the file are not
// passed on, and items that cannot be loaded give no tags at all.
SettingTags StoredSettingTags(const Resident* resident, const std::string& catalogFolder) {
    StoredSettings stored;
    std::string error;
    if (!ReadStoredSettings(resident, catalogFolder, stored, &error)) return {};
    return TagsFor(stored.items, stored.values, {}, false);
}

bool SaveStoredSettings(const StoredSettings& stored, const SettingValues& values, std::string* error) {
    if (stored.path.empty()) {
        std::string why;
        // Asked again just for the reason, since StoredSettings does not keep it apart from its
        // other problems.
        SettingsPath(&why);
        *error = "cannot save: " + why;
        return false;
    }
    SettingsLock lock;
    // The write runs only once the lock is taken, and the lock stays in scope until it is done.
    // Empty entries in `values` leave their lines in the file alone.
    return lock.Take(stored.path, kSettingsLockWait, error) &&
           WriteSettingsFile(stored.path, stored.items, values, error);
}

int ShowSettings(const std::vector<std::string>& assignments, bool save, const ShowSettingsFn& show) {
    std::vector<SettingItem> items;
    std::string error;
    if (!LoadSettingItems(items, nullptr, &error)) {
        std::fprintf(stderr, "lumitrail: %s\n", error.c_str());
        return 1;
    }
    // As every command line checks a setting: before anything is read or saved.
    std::vector<SettingArgument> arguments;
    // Holds only what was given on this command line, so a save does not write values that came
    // from the file or the defaults. What is shown is gathered apart, in `values`.
    SettingValues saving(items.size());
    for (const std::string& text : assignments) {
        size_t index;
        const CheckedValue checked = CheckAssignment(items, text, index);
        if (checked.check != ValueCheck::Taken) {
            std::fprintf(stderr, "lumitrail prefs: %s\n", SetRefusal(items, index, text, checked).c_str());
            return kUsageError;
        }
        saving[index] = checked.value;
        arguments.push_back({false, 0, 0, text});
    }
    std::string why;
    const std::optional<std::string> path = SettingsPath(&why);
    // Declared out here so that it stays in scope past the write, while the file is read back and
    // shown.
    SettingsLock lock;
    SettingValues values;
    // Set beforehand because the condition below stops at the missing path, before any call that
    // would fill in a message.
    if (save && !path) error = "cannot save: " + why;
    // Saved first, so that what is shown (and warned of) is the file as it is now.
    if ((save &&
         (!path || !lock.Take(*path, kSettingsLockWait, &error) || !WriteSettingsFile(*path, items, saving, &error))) ||
        !GatherSettings(arguments, SettingsFileUse::Read, items, values, &error)) {
        std::fprintf(stderr, "lumitrail prefs: %s\n", error.c_str());
        return 1;
    }
    // On standard error, which keeps standard output for what is shown (prefs --json).
    if (save) std::fprintf(stderr, "saved in %s\n", path->c_str());
    // The path is empty when none could be found, which without a save is just a warning.
    if (show) show(items, values, path.value_or(""));
    return 0;
}
