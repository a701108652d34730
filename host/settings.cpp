/*
 * Turns the settings a module publishes into named items, and turns text from the settings file
 * and the command line into values for them, then into a tag list. An item's place in the item
 * list is the key everywhere: values[i] belongs to items[i], and an empty value means nobody chose
 * one. Items must therefore be loaded first. After that the file's lines are applied, then the
 * command line's assignments, so the later source wins. Both go through the same parser, which
 * clamps numbers and warns. Saving merges the values into the existing file's lines while a lock
 * is held.
 */
#include "host/settings.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/files.h"
#include "host/items.h"
#include "host/loader.h"

namespace {

// Both bounds are in bytes: 4096 for one line and 1048576 for the whole file, where each line
// counts one extra byte for its newline.
constexpr size_t kMaxLine = 4096;
constexpr size_t kMaxFile = 1 << 20;

// Words that say nothing about which setting is meant. They must be lower case here, because they
// are compared with the output of Words.
const char* const kFillerWords[] = {"number", "of", "a", "an", "the"};

// Drops the label markup of the host's text display (ESC "l", ESC "A[hex]") and the
// space after an image.
std::string WithoutMarkup(const std::string& text) {
    // Only markup at the very start is dropped; the loop ends at the first character that is not
    // an escape, so several marks in a row go but later ones stay.
    size_t at = 0;
    while (at + 1 < text.size() && text[at] == '\033') {
        if (text[at + 1] != 'A') {
            at += 2;
            continue;
        }
        size_t close = text.find(']', at);
        // An image mark without its closing bracket has no known end, so the text is kept from the
        // escape on.
        if (close == std::string::npos) break;
        at = close + 1;
        if (at < text.size() && text[at] == ' ') ++at;
    }
    return text.substr(at);
}

// The carriage return counts as a blank, so lines with CR LF endings read the same as others. For
// "  on \r" the first kept index is 2 and the last is 3, which gives a length of 2. Text of blanks
// alone gives an empty string.
std::string Trimmed(const std::string& text) {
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
        // A point joins only when a digit stands on both sides: "fade.5" gives "fade" and "5", and
        // ".5" gives just "5", because no word has begun yet.
        bool decimalPoint = c == '.' && !word.empty() && std::isdigit(static_cast<unsigned char>(word.back())) &&
                            i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]));
        // Bytes from 0x80 up are parts of UTF-8 characters; counting them as letters keeps
        // accented words in one piece.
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

// Gives each kind a usable range: integers keep the published one, choices run up to their last
// label's index, and the remaining kinds are 0 or 1. ParseSettingValue clamps to this range, and
// std::clamp needs the lowest value not to exceed the highest, which the last step ensures.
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
        // Three labels give a highest index of 2. No labels give -1, which the std::max below
        // raises to the lowest value.
        item.maxValue = int32_t(item.choices.size()) - 1;
    } else if (item.kind != PrefKindInteger) {
        item.minValue = 0;
        item.maxValue = 1;
    }
    // A range the wrong way round (or a choice without labels) holds its lowest value only.
    item.maxValue = std::max(item.maxValue, item.minValue);
    return item;
}

// Expects a word already in lower case, and leaves value untouched when the word is none of these.
// Digits are not handled here; ParseSettingValue takes 0 and 1 as numbers.
bool ParseBoolean(const std::string& word, int32_t& value) {
    static const char* const kOn[] = {"on", "yes", "true"};
    static const char* const kOff[] = {"off", "no", "false"};
    for (const char* on : kOn)
        if (word == on) return value = 1, true;
    for (const char* off : kOff)
        if (word == off) return value = 0, true;
    return false;
}

// The match is exact, including case. On a hit, index is also the item's place in the
// SettingValues; on a miss it equals items.size() and must not be used.
const SettingItem* FindItem(const std::vector<SettingItem>& items, const std::string& name, size_t& index) {
    for (index = 0; index < items.size(); ++index)
        if (items[index].name == name) return &items[index];
    return nullptr;
}

// Makes each folder above the last slash, outermost first, and leaves the final component alone:
// "/a/b/settings" makes "/a" and "/a/b". The search starts at 1 so that a leading slash does not
// yield an empty folder name. A folder that exists already is no error.
bool MakeFolders(const std::string& path, std::string* error) {
    for (size_t at = 1; (at = path.find('/', at)) != std::string::npos; ++at) {
        std::string folder = path.substr(0, at);
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            *error = folder + ": cannot be made (" + std::strerror(errno) + ")";
            return false;
        }
    }
    return true;
}

// Held around a read, change and write of the settings file, so that programs saving
// at once take turns and none writes back what another has just changed. The lock is
// on the settings folder: no file of its own to leave behind.
class SettingsLock {
public:
    // The folders are made first because the lock is taken on the folder itself, which has to
    // exist to be opened. Call this once for each object: fd_ holds a single descriptor. If
    // locking fails, the destructor still closes it.
    bool Take(const std::string& path, std::string* error) {
        if (!MakeFolders(path, error)) return false;
        const std::string folder = FolderOf(path);
        fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Only a stop signal interrupts the wait, and ends it.
        const int locked = fd_ < 0 ? -1 : flock(fd_, LOCK_EX);
        if (locked != 0) *error = folder + ": cannot be locked (" + std::strerror(errno) + ")";
        return locked == 0;
    }
    ~SettingsLock() {
        if (fd_ >= 0) close(fd_);  // which releases the lock
    }

private:
    int fd_ = -1;
};

// The text of a settings line without its comment and surrounding blanks.
std::string Assignment(const std::string& line) { return Trimmed(line.substr(0, line.find('#'))); }

// The lines of a settings file, read with a bound on each line and on the whole, as a
// regular file only. A missing file has none. False with "FILE[:LINE]: reason".
bool ReadSettingsLines(const std::string& path, std::vector<std::string>& lines, std::string* error) {
    lines.clear();
    // A missing file counts as an empty one, so a first run and a first save need no special case
    // in the callers. On failure the lines read so far stay in the vector, so callers must go by
    // the result.
    int fd = OpenRegularFile(path);
    if (fd < 0) {
        if (errno == ENOENT) return true;
        *error = path + ": cannot be read (" + (errno == ENODEV ? "not a regular file" : std::strerror(errno)) + ")";
        return false;
    }
    LineReader reader(fd, kMaxLine);
    std::string_view line;
    size_t total = 0;
    bool ok = true;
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
            if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
            // The view is copied into a string of its own here, since the next read may reuse the
            // reader's buffer.
            lines.emplace_back(line);
        }
    }
    close(fd);
    return ok;
}

// A settings file's lines with the chosen values in: a line that sets an item to
// another value (the last such line, the one that counts) is changed in place, its
// comment kept; items the file lacks are added at its end with their label. Every
// other line stays as the user wrote it.
std::vector<std::string> MergedLines(std::vector<std::string> lines, const std::vector<SettingItem>& items,
                                     const SettingValues& values) {
    // One entry for each item, empty while the file has no line for it. A commented-out "# speed =
    // 3" has an empty assignment, so it neither counts nor gets edited.
    std::vector<std::optional<size_t>> lastLine(items.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string text = Assignment(lines[i]);
        size_t index;
        if (text.find('=') != std::string::npos && FindItem(items, Trimmed(text.substr(0, text.find('='))), index))
            lastLine[index] = i;
    }
    // This comes after the scan, so the added heading cannot shift an index already stored in
    // lastLine.
    if (lines.empty()) lines.push_back("# Lumitrail settings, written by `lumitrail prefs --save`: name = value.");
    for (size_t i = 0; i < items.size() && i < values.size(); ++i) {
        if (!values[i]) continue;
        const SettingItem& item = items[i];
        const std::string assignment = item.name + " = " + ValueText(item, *values[i]);
        if (!lastLine[i]) {
            // Adding at the end keeps the stored line indexes valid for the items still to come.
            lines.insert(lines.end(), {"", "# " + item.label + " (" + ValueRange(item) + ")", assignment});
            continue;
        }
        std::string& line = lines[*lastLine[i]];
        const std::string text = Assignment(line);
        int32_t old;
        std::string error, warning;
        // The old text is compared by its parsed value, not its spelling. With a range of 1 to
        // 100, a line saying 500 parses as 100, so choosing 100 leaves that line as it is.
        if (ParseSettingValue(item, text.substr(text.find('=') + 1), old, &error, &warning) && old == *values[i])
            continue;
        size_t comment = line.find('#');
        // The comment is kept from its "#" on: "speed = 3 # slow" set to 5 becomes "speed = 5  #
        // slow".
        line = assignment + (comment == std::string::npos ? "" : "  " + line.substr(comment));
    }
    return lines;
}

bool IsFiller(const std::string& word) {
    return std::any_of(std::begin(kFillerWords), std::end(kFillerWords), [&](const char* f) { return word == f; });
}

// The command-line name of an item, which needs item.name to be set already. If that name, or its
// "no-" form, is a command option, the label's words are joined instead, up to any bracket or
// colon and without fillers: "Time of Day" gives "time-day".
std::string SwitchName(const SettingItem& item) {
    if (!IsCommandOption(item.name) && !IsCommandOption("no-" + item.name)) return item.name;
    std::vector<std::string> words;
    for (const std::string& word : Words(item.label.substr(0, item.label.find_first_of("(:"))))
        if (!IsFiller(word)) words.push_back(word);
    return Joined(words);
}

}  // namespace

// The environment belongs to the whole process, so while this object lives every reader of LC_ALL
// sees the substitute. Keep its scope as short as the call that needs it.
BuiltInLanguage::BuiltInLanguage(const char* locale) {
    if (const char* value = std::getenv("LC_ALL")) saved_ = value;
    setenv("LC_ALL", locale, 1);
}

// A variable that was not set before is removed again rather than left empty, so the two states
// stay distinct.
BuiltInLanguage::~BuiltInLanguage() {
    if (saved_) setenv("LC_ALL", saved_->c_str(), 1);
    else unsetenv("LC_ALL");
}

// Takes the first word of the label that is neither a filler nor in use: "Number of Trails:" gives
// "trails", and if that is taken, a label "Trails Length" gives "length". The result depends on
// the order of the items. It is empty when no word is left, and ReadSettingItems then falls back
// to the id.
std::string SettingName(const std::string& label, const std::vector<std::string>& taken) {
    for (const std::string& word : Words(label.substr(0, label.find_first_of("(:")))) {
        if (!IsFiller(word) && std::find(taken.begin(), taken.end(), word) == taken.end()) return word;
    }
    return {};
}

// Makes spellings comparable: "Very Fast", "very fast" and "VERY-FAST" all become "very-fast".
std::string ValueWord(const std::string& label) { return Joined(Words(label)); }

std::string ValueRange(const SettingItem& item) {
    if (item.kind == PrefKindInteger) return std::to_string(item.minValue) + " to " + std::to_string(item.maxValue);
    if (item.kind == PrefKindBoolean) return "on or off";
    std::string out;
    for (const std::string& choice : item.choices) out += (out.empty() ? "" : ", ") + choice;
    return out;
}

// The result keeps the published order, on which both the name choice and the indexes of
// SettingValues rest. The name is settled before the option, because SwitchName starts from it.
std::vector<SettingItem> ReadSettingItems(const ModuleDescriptor* descriptor) {
    std::vector<SettingItem> items;
    std::vector<std::string> names;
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

// Only the labels change. Names and options stay as they were, so a translated display still shows
// the names that the file and the command line accept. A null locale opens the module under the
// user's own environment.
bool UseLabelsOf(const char* locale, std::vector<SettingItem>& items) {
    sys::System system;
    OpenModule module;
    std::string error;
    {
        std::optional<BuiltInLanguage> language;
        if (locale) language.emplace(locale);
        if (!OpenBlankerModule(system, kModuleFile, module, &error)) return false;
    }
    const std::vector<SettingItem> shown = ReadSettingItems(BlankerVectorsOf(module.base)->Describe(module.base));
    CloseBlankerModule(system, module);
    // Labels are matched by position, so a differing count means they cannot be paired, and the
    // items are left untouched.
    if (shown.size() != items.size()) return false;
    for (size_t i = 0; i < items.size(); ++i) items[i].label = shown[i].label;
    return true;
}

bool LoadSettingItems(std::vector<SettingItem>& items, ModuleTexts* texts, std::string* error) {
    sys::System system;
    OpenModule module;
    {
        // Names are derived from labels, so the module is opened in its built-in language;
        // otherwise the names in a settings file would change with the user's locale. The block
        // restores LC_ALL as soon as the module is open, on failure too.
        BuiltInLanguage english;
        if (!OpenBlankerModule(system, kModuleFile, module, error)) return false;
    }
    const ModuleDescriptor* descriptor = BlankerVectorsOf(module.base)->Describe(module.base);
    // The descriptor belongs to the open module, so everything needed from it is read before the
    // module is closed.
    items = ReadSettingItems(descriptor);
    if (texts) *texts = ReadModuleTexts(descriptor);
    CloseBlankerModule(system, module);
    return true;
}

// Tries the choice labels first, then the on and off words, then a plain number. With the labels
// "1", "2" and "5", the text "2" therefore means index 1, not index 2. A number for a choice is
// its index. On failure value is not written; a number out of range is no failure but is clamped
// with a warning.
bool ParseSettingValue(const SettingItem& item, const std::string& text, int32_t& value, std::string* error,
                       std::string* warning) {
    warning->clear();
    std::string trimmed = Trimmed(text), word = ValueWord(trimmed);
    // "-5" is a number, not the label "5".
    bool negative = !trimmed.empty() && trimmed[0] == '-';
    bool found = false;
    // A label without letters or digits reduces to an empty word, and so does text such as "?";
    // the check for an empty word keeps those two from matching.
    for (size_t i = 0; i < item.choices.size() && !found && !negative; ++i)
        if (ValueWord(item.choices[i]) == word && !word.empty()) {
            value = int32_t(i);
            found = true;
        }
    if (!found && item.kind == PrefKindBoolean) found = ParseBoolean(word, value);
    std::optional<int64_t> number = found ? std::nullopt : ParseInteger(trimmed);
    if (!found && !number) {
        *error = "'" + trimmed + "' is not a value of " + item.name + " (" + ValueRange(item) + ")";
        return false;
    }
    if (number) {
        // Clamping happens in 64 bits, before narrowing, so a huge number lands on the bound
        // instead of wrapping: 5000000000 with a highest value of 100 gives 100.
        int64_t clamped = std::clamp<int64_t>(*number, item.minValue, item.maxValue);
        if (clamped != *number)
            *warning = item.name + " " + std::to_string(*number) + " is out of range (" +
                       std::to_string(item.minValue) + " to " + std::to_string(item.maxValue) + "); using " +
                       std::to_string(clamped);
        value = int32_t(clamped);
    }
    return true;
}

// The text used when a value is written to the file. An index without a label is shown as its
// number.
std::string ValueText(const SettingItem& item, int32_t value) {
    if (item.kind == PrefKindBoolean) return value ? "on" : "off";
    if (item.kind == PrefKindChoice && value >= 0 && size_t(value) < item.choices.size())
        return item.choices[size_t(value)];
    return std::to_string(value);
}

bool ApplySetting(const std::vector<SettingItem>& items, const std::string& assignment, SettingValues& values,
                  std::string* error, std::string* warning) {
    // The split is at the first "=". Without one, substr takes the whole text as the name, and the
    // check below reports the form before it considers the name.
    size_t eq = assignment.find('=');
    std::string name = Trimmed(assignment.substr(0, eq));
    size_t index;
    const SettingItem* item = FindItem(items, name, index);
    if (eq == std::string::npos || !item) {
        *error = eq == std::string::npos ? "'" + assignment + "' is not NAME=VALUE"
                                         : "unknown setting '" + name + "' (lumitrail prefs lists them)";
        return false;
    }
    int32_t value;
    if (!ParseSettingValue(*item, assignment.substr(eq + 1), value, error, warning)) return false;
    // Sized only once the value has parsed, so a failed assignment changes nothing. Values set
    // earlier survive the resize, and a repeated name replaces its earlier value.
    values.resize(items.size());
    values[index] = value;
    return true;
}

std::string SettingsPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string folder;
    // A relative XDG_CONFIG_HOME is passed over, as the XDG base directory rules require. With no
    // HOME either, the path is relative to the current folder.
    if (config && config[0] == '/') folder = config;
    else if (const char* home = std::getenv("HOME")) folder = std::string(home) + "/.config";
    else folder = ".config";
    return folder + "/lumitrail/settings";
}

// With ignored given, a bad line is noted there and reading goes on; without it, the first bad
// line ends the reading, and values from the lines before it stay set. *error may hold the last
// ignored line's message even when the result is true, so only the result tells success.
bool ReadSettingsFile(const std::string& path, const std::vector<SettingItem>& items, SettingValues& values,
                      std::string* error, std::vector<std::string>* warnings, std::vector<std::string>* ignored) {
    std::vector<std::string> lines;
    if (!ReadSettingsLines(path, lines, error)) {
        *error = Printable(*error);
        return false;
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string text = Assignment(lines[i]);
        if (text.empty()) continue;
        // What the file holds is shown escaped: it is not for the terminal to obey.
        std::string where = path + ":" + std::to_string(i + 1) + ": ", warning;
        if (!ApplySetting(items, text, values, error, &warning)) {
            *error = Printable(where + *error);
            if (!ignored) return false;
            ignored->push_back(*error + "; the line is ignored");
            continue;
        }
        if (!warning.empty()) warnings->push_back(Printable(where + warning));
    }
    return true;
}

// The old lines are read before the output is opened, so a file that cannot be read is reported
// and not replaced. The caller should hold SettingsLock across its own reading of the values and
// this call, as ShowSettings does.
bool WriteSettingsFile(const std::string& path, const std::vector<SettingItem>& items, const SettingValues& values,
                       std::string* error) {
    std::vector<std::string> lines;
    if (!MakeFolders(path, error) || !ReadSettingsLines(path, lines, error)) return false;
    OutputFile file;
    if (!file.Open(path, OutputFile::Use::Stream, error)) return false;
    for (const std::string& line : MergedLines(std::move(lines), items, values))
        std::fprintf(file.stream(), "%s\n", line.c_str());
    return file.Commit(error);
}

SettingTags TagsFor(const std::vector<SettingItem>& items, const SettingValues& values,
                    const std::vector<SettingArgument>& arguments, bool withDefaults) {
    SettingTags tags;
    // Raw tags go in first, so a search that stops at the first match meets them before an item's
    // own tag with the same id.
    for (const SettingArgument& argument : arguments)
        if (argument.raw) tags.emplace_back(argument.tag, argument.value);
    for (size_t i = 0; i < items.size(); ++i) {
        std::optional<int32_t> value = i < values.size() ? values[i] : std::nullopt;
        // Without defaults, an item nobody set gets no tag at all. Negative values are carried as
        // their 32-bit pattern: -5 becomes 0xFFFFFFFB.
        if (!value && withDefaults) value = items[i].defaultValue;
        if (value) tags.emplace_back(items[i].id, uint32_t(*value));
    }
    return tags;
}

bool GatherSettings(const std::vector<SettingArgument>& arguments, SettingsFileUse file,
                    const std::vector<SettingItem>& items, SettingValues& values, std::string* error) {
    values.assign(items.size(), std::nullopt);
    std::vector<std::string> warnings;
    // In the mode that skips bad lines, the same list collects both the warnings and the ignored
    // lines, so they are printed in file order.
    if (file != SettingsFileUse::None &&
        !ReadSettingsFile(SettingsPath(), items, values, error, &warnings,
                          file == SettingsFileUse::SkipBadLines ? &warnings : nullptr)) {
        if (file == SettingsFileUse::Whole) return false;
        // An animation starts anyway, with the command line's settings.
        warnings.push_back(*error + "; the settings file is not used");
        values.assign(items.size(), std::nullopt);
    }
    // Applied after the file, so the command line wins. Raw arguments are left to TagsFor. Here a
    // bad assignment is an error even where bad file lines are skipped, and the warnings collected
    // so far are then not printed.
    for (const SettingArgument& argument : arguments) {
        if (argument.raw) continue;
        std::string warning;
        if (!ApplySetting(items, argument.text, values, error, &warning)) return false;
        if (!warning.empty()) warnings.push_back(warning);
    }
    for (const std::string& warning : warnings) std::fprintf(stderr, "lumitrail: warning: %s\n", warning.c_str());
    return true;
}

int ShowSettings(const std::vector<std::string>& assignments, bool save, const ShowSettingsFn& show) {
    std::vector<SettingItem> items;
    SettingValues values;
    std::vector<SettingArgument> arguments;
    for (const std::string& text : assignments) arguments.push_back({false, 0, 0, text});
    std::string error, path = SettingsPath();
    SettingsLock lock;
    // The order matters: the lock is taken before the file is read and held until this function
    // returns, so the values read, merged and written belong together. Without save, no lock is
    // taken and no folder is made.
    if (!LoadSettingItems(items, nullptr, &error) || (save && !lock.Take(path, &error)) ||
        !GatherSettings(arguments, SettingsFileUse::Whole, items, values, &error)) {
        std::fprintf(stderr, "lumitrail: %s\n", error.c_str());
        return 1;
    }
    if (save) {
        if (!WriteSettingsFile(path, items, values, &error)) {
            std::fprintf(stderr, "lumitrail: %s\n", error.c_str());
            return 1;
        }
        // On standard error, which keeps standard output for what is shown (prefs --json).
        std::fprintf(stderr, "saved in %s\n", path.c_str());
    }
    // Runs after any saving, so it is not reached when the write failed. It may be empty, for a
    // caller that only saves.
    if (show) show(items, values, path);
    return 0;
}
