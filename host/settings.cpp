#include "host/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "host/items.h"
#include "host/loader.h"

namespace {

constexpr size_t kMaxLine = 4096;

const char* const kFillerWords[] = {"number", "of", "a", "an", "the"};

// Drops the label markup of the host's text display (ESC "l", ESC "A[hex]") and the
// space after an image.
std::string WithoutMarkup(const std::string& text) {
    size_t at = 0;
    while (at + 1 < text.size() && text[at] == '\033') {
        if (text[at + 1] != 'A') {
            at += 2;
            continue;
        }
        size_t close = text.find(']', at);
        if (close == std::string::npos) break;
        at = close + 1;
        if (at < text.size() && text[at] == ' ') ++at;
    }
    return text.substr(at);
}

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
        bool decimalPoint = c == '.' && !word.empty() && std::isdigit(static_cast<unsigned char>(word.back())) &&
                            i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]));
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
        item.maxValue = int32_t(item.choices.size()) - 1;
    } else if (item.kind != PrefKindInteger) {
        item.minValue = 0;
        item.maxValue = 1;
    }
    // A range the wrong way round (or a choice without labels) holds its lowest value only.
    item.maxValue = std::max(item.maxValue, item.minValue);
    return item;
}

bool ParseBoolean(const std::string& word, int32_t& value) {
    static const char* const kOn[] = {"on", "yes", "true"};
    static const char* const kOff[] = {"off", "no", "false"};
    for (const char* on : kOn)
        if (word == on) return value = 1, true;
    for (const char* off : kOff)
        if (word == off) return value = 0, true;
    return false;
}

const SettingItem* FindItem(const std::vector<SettingItem>& items, const std::string& name, size_t& index) {
    for (index = 0; index < items.size(); ++index)
        if (items[index].name == name) return &items[index];
    return nullptr;
}

std::string RangeText(const SettingItem& item) {
    if (item.kind == PrefKindInteger) return std::to_string(item.minValue) + " to " + std::to_string(item.maxValue);
    if (item.kind == PrefKindBoolean) return "on or off";
    std::string out;
    for (const std::string& choice : item.choices) out += (out.empty() ? "" : ", ") + choice;
    return out;
}

bool MakeFolders(const std::string& path) {
    for (size_t at = 1; (at = path.find('/', at)) != std::string::npos; ++at) {
        std::string folder = path.substr(0, at);
        if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

BuiltInLanguage::BuiltInLanguage() {
    if (const char* value = std::getenv("LC_ALL")) saved_ = value;
    setenv("LC_ALL", "C", 1);
}

BuiltInLanguage::~BuiltInLanguage() {
    if (saved_) setenv("LC_ALL", saved_->c_str(), 1);
    else unsetenv("LC_ALL");
}

std::string SettingName(const std::string& label, const std::vector<std::string>& taken) {
    for (const std::string& word : Words(label.substr(0, label.find_first_of("(:")))) {
        bool filler = std::any_of(std::begin(kFillerWords), std::end(kFillerWords),
                                  [&](const char* f) { return word == f; });
        if (!filler && std::find(taken.begin(), taken.end(), word) == taken.end()) return word;
    }
    return {};
}

std::string ValueWord(const std::string& label) { return Joined(Words(label)); }

std::vector<SettingItem> ReadSettingItems(const ModuleDescriptor* descriptor) {
    std::vector<SettingItem> items;
    std::vector<std::string> names;
    for (const PublishedItem& published : ReadPublished(descriptor).items) {
        SettingItem item = SettingFor(published);
        item.name = SettingName(item.label, names);
        if (item.name.empty()) item.name = HexName(item.id);
        names.push_back(item.name);
        items.push_back(std::move(item));
    }
    return items;
}

ModuleTexts ReadModuleTexts(const ModuleDescriptor* descriptor) {
    if (!descriptor) return {};
    return {TextAt(descriptor->name), TextAt(descriptor->description), TextAt(descriptor->author)};
}

bool LoadSettingItems(std::vector<SettingItem>& items, ModuleTexts* texts, std::string* error) {
    sys::System system;
    OpenModule module;
    {
        BuiltInLanguage english;
        if (!OpenBlankerModule(system, "Lumitrail.btd", module, error)) return false;
    }
    const ModuleDescriptor* descriptor = BlankerVectorsOf(module.base)->Describe(module.base);
    items = ReadSettingItems(descriptor);
    if (texts) *texts = ReadModuleTexts(descriptor);
    CloseBlankerModule(system, module);
    return true;
}

bool ParseSettingValue(const SettingItem& item, const std::string& text, int32_t& value, std::string* error,
                       std::string* warning) {
    warning->clear();
    std::string trimmed = Trimmed(text), word = ValueWord(trimmed);
    // "-5" is a number, not the label "5".
    bool negative = !trimmed.empty() && trimmed[0] == '-';
    bool found = false;
    for (size_t i = 0; i < item.choices.size() && !found && !negative; ++i)
        if (ValueWord(item.choices[i]) == word && !word.empty()) {
            value = int32_t(i);
            found = true;
        }
    if (!found && item.kind == PrefKindBoolean) found = ParseBoolean(word, value);
    std::optional<int64_t> number = found ? std::nullopt : ParseInteger(trimmed);
    if (!found && !number) {
        *error = "'" + trimmed + "' is not a value of " + item.name + " (" + RangeText(item) + ")";
        return false;
    }
    if (number) {
        int64_t clamped = std::clamp<int64_t>(*number, item.minValue, item.maxValue);
        if (clamped != *number)
            *warning = item.name + " " + std::to_string(*number) + " is out of range (" +
                       std::to_string(item.minValue) + " to " + std::to_string(item.maxValue) + "); using " +
                       std::to_string(clamped);
        value = int32_t(clamped);
    }
    return true;
}

std::string ValueText(const SettingItem& item, int32_t value) {
    if (item.kind == PrefKindBoolean) return value ? "on" : "off";
    if (item.kind == PrefKindChoice && value >= 0 && size_t(value) < item.choices.size())
        return item.choices[size_t(value)];
    return std::to_string(value);
}

bool ApplySetting(const std::vector<SettingItem>& items, const std::string& assignment, SettingValues& values,
                  std::string* error, std::string* warning) {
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
    values.resize(items.size());
    values[index] = value;
    return true;
}

std::string SettingsPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string folder;
    if (config && config[0] == '/') folder = config;
    else if (const char* home = std::getenv("HOME")) folder = std::string(home) + "/.config";
    else folder = ".config";
    return folder + "/lumitrail/settings";
}

bool ReadSettingsFile(const std::string& path, const std::vector<SettingItem>& items, SettingValues& values,
                      std::string* error, std::vector<std::string>* warnings) {
    std::ifstream file(path);
    if (!file) {
        struct stat info;
        if (stat(path.c_str(), &info) != 0 && errno == ENOENT) return true;
        *error = path + ": cannot be read";
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        std::string where = path + ":" + std::to_string(number) + ": ";
        if (line.size() > kMaxLine) {
            *error = where + "line too long";
            return false;
        }
        std::string text = Trimmed(line.substr(0, line.find('#')));
        if (text.empty()) continue;
        std::string warning;
        if (!ApplySetting(items, text, values, error, &warning)) {
            *error = where + *error;
            return false;
        }
        if (!warning.empty()) warnings->push_back(where + warning);
    }
    return true;
}

bool WriteSettingsFile(const std::string& path, const std::vector<SettingItem>& items, const SettingValues& values,
                       std::string* error) {
    std::string temporary = path + ".new";
    if (!MakeFolders(path)) {
        *error = path + ": cannot make its folder";
        return false;
    }
    std::FILE* file = std::fopen(temporary.c_str(), "w");
    if (!file) {
        *error = temporary + ": cannot be written";
        return false;
    }
    std::fprintf(file, "# Lumitrail settings, written by `lumitrail prefs --save`: name = value.\n");
    for (size_t i = 0; i < items.size() && i < values.size(); ++i) {
        if (!values[i]) continue;
        const SettingItem& item = items[i];
        std::fprintf(file, "\n# %s (%s)\n%s = %s\n", item.label.c_str(), RangeText(item).c_str(), item.name.c_str(),
                     ValueText(item, *values[i]).c_str());
    }
    bool written = std::ferror(file) == 0;
    written = std::fclose(file) == 0 && written;
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        *error = path + ": cannot be written";
        return false;
    }
    return true;
}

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

bool GatherSettings(const std::vector<SettingArgument>& arguments, bool readFile, std::vector<SettingItem>& items,
                    SettingValues& values, std::string* error) {
    if (!LoadSettingItems(items, nullptr, error)) return false;
    values.assign(items.size(), std::nullopt);
    std::vector<std::string> warnings;
    if (readFile && !ReadSettingsFile(SettingsPath(), items, values, error, &warnings)) return false;
    for (const SettingArgument& argument : arguments) {
        if (argument.raw) continue;
        std::string warning;
        if (!ApplySetting(items, argument.text, values, error, &warning)) return false;
        if (!warning.empty()) warnings.push_back(warning);
    }
    for (const std::string& warning : warnings) std::fprintf(stderr, "lumitrail: warning: %s\n", warning.c_str());
    return true;
}

int ShowSettings(const std::vector<std::string>& assignments, bool save) {
    std::vector<SettingItem> items;
    SettingValues values;
    std::vector<SettingArgument> arguments;
    for (const std::string& text : assignments) arguments.push_back({false, 0, 0, text});
    std::string error;
    if (!GatherSettings(arguments, true, items, values, &error)) {
        std::fprintf(stderr, "lumitrail: %s\n", error.c_str());
        return 1;
    }
    std::string path = SettingsPath();
    if (save) {
        if (!WriteSettingsFile(path, items, values, &error)) {
            std::fprintf(stderr, "lumitrail: %s\n", error.c_str());
            return 1;
        }
        std::printf("saved in %s\n", path.c_str());
    }
    std::printf("\nSettings (--set NAME=VALUE; kept in %s):\n", path.c_str());
    for (size_t i = 0; i < items.size(); ++i) {
        const SettingItem& item = items[i];
        bool chosen = values[i].has_value();
        std::string line = "  " + item.name + std::string(item.name.size() < 12 ? 12 - item.name.size() : 0, ' ') +
                           " = " + ValueText(item, values[i].value_or(item.defaultValue)) +
                           (chosen ? "  (chosen; " : "  (default; ");
        // What it takes, wrapped under the value.
        std::string takes = RangeText(item) + ")";
        const size_t indent = 17, width = 96;
        for (size_t at = 0; at < takes.size();) {
            size_t room = width > line.size() ? width - line.size() : 0;
            size_t cut = takes.size() - at <= room ? takes.size() : takes.rfind(' ', at + room);
            if (cut == std::string::npos || cut <= at) cut = std::min(takes.size(), at + room);
            line += takes.substr(at, cut - at);
            std::printf("%s\n", line.c_str());
            at = cut;
            while (at < takes.size() && takes[at] == ' ') ++at;
            line = std::string(indent, ' ');
        }
    }
    return 0;
}
