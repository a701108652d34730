// `lumitrail prefs`: the user's settings as a table (name, value, where it came from,
// what it is and takes); `--json` the same for programs, with the records behind it;
// `--records` those records as text: the module's descriptor and preference items.
// Labels are the module's, in the user's language; names and values are the ones
// the command line takes, the same in every language.
//
// Everything is read in place through the 32-bit addresses the module publishes,
// as a foreign host reads it: the descriptor, the item array, each record, labels,
// value formats, choice arrays and the swatch images named by label markup. Value
// formats are applied by substituting the value for their "%ld", never by handing
// the module's text to printf. Reads are bounded, so a broken module shows as
// truncated output rather than a runaway read.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/command_line/command_line.h"
#include "host/command_line/user_settings.h"
#include "host/core/files.h"
#include "host/core/open_module.h"
#include "host/core/published.h"
#include "host/program/commands.h"
#include "host/program/stop_signal.h"

namespace {

// Shows the user's settings as a table or as JSON, or the module's own records as text. RunPrefs
// opens the module, copies its descriptor into a Description and a list of SettingItem, and closes
// it, and the printing works from those copies. For the settings, ShowSettings hands the items,
// values and file path to a callback, which joins them with the localized labels in a
// SettingsView. The records skip that step and are printed directly.
struct Choice {
    std::string label;  // without markup
    Swatch swatch;      // address 0: none
};

// The kind decides which fields are printed: the range and format for an integer, the choices for
// a choice. The default is printed for every kind.
struct Item {
    uint32_t id = 0;
    std::string label;
    uint32_t kind = 0;
    int32_t defaultValue = 0;
    int32_t minValue = 0, maxValue = 0;
    std::string format;
    std::vector<Choice> choices;
};

struct Description {
    std::string name, description, author;
    std::vector<Item> items;
};

// Text is passed through Printable here, once, so the printing functions can use it as it is.
Item ItemFor(const PublishedItem& published) {
    Item item;
    item.id = published.id;
    item.label = Printable(published.label);
    item.kind = published.kind;
    item.defaultValue = published.defaultValue;
    item.minValue = published.minValue;
    item.maxValue = published.maxValue;
    item.format = Printable(published.format);
    for (const std::string& label : published.choices) {
        // The label is decoded before Printable sees it, because the markup names the swatch. A
        // choice's position in the list is its value, so the order must stay the module's.
        MarkedLabel marked = DecodeLabel(label);
        item.choices.push_back({Printable(marked.text), marked.swatch});
    }
    return item;
}

Description ReadDescription(const ModuleDescriptor* descriptor) {
    PublishedModule module = ReadPublished(descriptor);
    Description d{Printable(module.name), Printable(module.description), Printable(module.author), {}};
    for (const PublishedItem& item : module.items) d.items.push_back(ItemFor(item));
    return d;
}

// These words are also the "kind" values in the JSON, so a change here reaches the programs that
// read it.
const char* KindName(uint32_t kind) {
    switch (kind) {
    case PrefKindBoolean: return "boolean";
    case PrefKindInteger: return "integer";
    case PrefKindChoice: return "choice";
    default: return "unknown";
    }
}

// ---- text

bool ColourTerminal() {
    // Escape sequences go out only to a terminal whose TERM is set and not "dumb". NO_COLOR turns
    // them off by being set at all, even to an empty value.
    const char* term = std::getenv("TERM");
    return isatty(STDOUT_FILENO) && term && std::strcmp(term, "dumb") != 0 && !std::getenv("NO_COLOR");
}

// In UTF-8 the bytes after a character's first have the form 10xxxxxx. For "é", C3 A9, the mask
// gives C0 for the first byte and 80 for the second, so only the first counts.
bool IsLeadByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// Counts characters rather than bytes: "é" is two bytes long and counts as 1. Padding by byte
// length would shift the columns after such text.
size_t DisplayWidth(const std::string& text) { return size_t(std::count_if(text.begin(), text.end(), IsLeadByte)); }

// At most `width` characters of a UTF-8 text.
std::string Truncated(const std::string& text, size_t width) {
    // The loop stops at the first byte of the character after the last one wanted, so no character
    // is split. With width 1 and "éa", C3 is counted, A9 is passed over, and "a" ends the loop
    // with end at 2.
    size_t characters = 0, end = 0;
    for (; end < text.size(); ++end)
        if (IsLeadByte(text[end]) && characters++ == width) break;
    return text.substr(0, end);
}

// Rows of swatches side by side, each drawn with half blocks (two pixel rows per
// line in 24-bit colour), its value and name beneath.
void PrintSwatchGrid(const std::vector<Choice>& choices) {
    constexpr size_t kPerRow = 4;
    for (size_t first = 0; first < choices.size(); first += kPerRow) {
        const size_t last = std::min(first + kPerRow, choices.size());
        uint32_t height = 0, cell = 0;
        for (size_t i = first; i < last; ++i) {
            height = std::max(height, choices[i].swatch.height);
            cell = std::max<uint32_t>(cell, choices[i].swatch.width);
        }
        // At least 18 columns for the name beneath, and 2 as a gap: swatches 8 wide get cells of
        // 20, swatches 24 wide cells of 26.
        cell = std::max<uint32_t>(cell, 18) + 2;
        // Each line shows rows y and y + 1, so a height of 5 takes three lines, the last with only
        // an upper half.
        for (uint32_t y = 0; y < height; y += 2) {
            std::printf("     ");
            for (size_t i = first; i < last; ++i) {
                const Swatch& s = choices[i].swatch;
                for (uint32_t x = 0; x < s.width; ++x) {
                    // A swatch shorter than its neighbours is filled up with blanks, so that those
                    // to its right stay in their columns.
                    if (y >= s.height) {
                        std::printf(" ");
                        continue;
                    }
                    const uint32_t top = s.pixels[y * s.width + x];
                    const uint32_t bottom = y + 1 < s.height ? s.pixels[(y + 1) * s.width + x] : 0;
                    std::printf("\033[38;2;%u;%u;%um", top >> 16 & 255, top >> 8 & 255, top & 255);
                    // With an odd height the last row has nothing below it. No background is set
                    // then, and the lower half keeps the terminal's own colour.
                    if (y + 1 < s.height)
                        std::printf("\033[48;2;%u;%u;%um", bottom >> 16 & 255, bottom >> 8 & 255, bottom & 255);
                    // U+2580 is the upper half block: the foreground colours the top pixel and the
                    // background the bottom one. The reset after each pixel keeps a background
                    // from running into the gap or the next cell.
                    std::printf("\u2580\033[0m");
                }
                // The cell is at least 2 wider than its widest swatch, so this subtraction cannot
                // go below zero.
                std::printf("%*s", int(cell - s.width), "");
            }
            std::printf("\n");
        }
        std::printf("     ");
        for (size_t i = first; i < last; ++i) {
            // The number in front is the choice's value. Cutting the name to cell - 2 leaves at
            // least two spaces before the next one.
            const std::string name = Truncated(std::to_string(i) + " " + choices[i].label, cell - 2);
            std::printf("%s%*s", name.c_str(), int(cell - DisplayWidth(name)), "");
        }
        std::printf("\n\n");
    }
}

void PrintChoices(const Item& item, bool colour) {
    // The grid is used only when every choice has a swatch. One choice without, an empty list or
    // no colour gives the plain list, where a swatch is described in words.
    bool swatches = !item.choices.empty();
    for (const Choice& c : item.choices) swatches = swatches && c.swatch.address != 0;
    if (swatches && colour) {
        PrintSwatchGrid(item.choices);
        return;
    }
    for (size_t i = 0; i < item.choices.size(); ++i) {
        const Choice& c = item.choices[i];
        std::printf("     %2zu  %s", i, c.label.c_str());
        if (c.swatch.address)
            std::printf("  (swatch %ux%u at 0x%08x)", c.swatch.width, c.swatch.height, c.swatch.address);
        std::printf("\n");
    }
}

void PrintText(const Description& d, const std::string& path) {
    const bool colour = ColourTerminal();
    std::printf("%s: %s\nby %s\nfrom %s\n", d.name.c_str(), d.description.c_str(), d.author.c_str(), path.c_str());
    for (size_t n = 0; n < d.items.size(); ++n) {
        const Item& item = d.items[n];
        // Items are numbered from 1 here, while the choices under them are numbered from 0, as
        // those numbers are the values.
        std::printf("\n%2zu. %s  (0x%08x)\n    %s, default ", n + 1, item.label.c_str(), item.id, KindName(item.kind));
        if (item.kind == PrefKindBoolean) {
            std::printf("%s\n", item.defaultValue ? "on" : "off");
        } else if (item.kind == PrefKindInteger) {
            std::printf("%s, from %s to %s\n", ApplyFormat(item.format, item.defaultValue).c_str(),
                        ApplyFormat(item.format, item.minValue).c_str(),
                        ApplyFormat(item.format, item.maxValue).c_str());
        } else if (item.kind == PrefKindChoice) {
            // The default comes from the module and may lie outside its choices; it is then
            // printed as a bare number. The test for a negative comes first because the cast would
            // turn -1 into a huge index.
            const bool known = item.defaultValue >= 0 && size_t(item.defaultValue) < item.choices.size();
            std::printf("%d%s%s\n", item.defaultValue, known ? " " : "",
                        known ? item.choices[size_t(item.defaultValue)].label.c_str() : "");
            PrintChoices(item, colour);
        } else {
            std::printf("%d\n", item.defaultValue);
        }
    }
}

// ---- JSON

std::string Json(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            // An escape is six characters and the ending zero, 7 bytes in all.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Continues the choice's object that PrintJsonItem has open, hence the leading comma. It closes
// only its own object; the caller closes the choice.
void PrintJsonSwatch(const Swatch& s) {
    std::printf(", \"swatch\": {\"address\": \"0x%08x\", \"width\": %u, \"height\": %u, \"pixels\": [", s.address,
                s.width, s.height);
    for (size_t i = 0; i < s.pixels.size(); ++i) std::printf("%s\"%08x\"", i ? ", " : "", s.pixels[i]);
    std::printf("]}");
}

void PrintJsonItem(const Item& item) {
    std::printf("    {\"id\": \"0x%08x\", \"label\": %s, \"kind\": \"%s\", \"default\": %d", item.id,
                Json(item.label).c_str(), KindName(item.kind), item.defaultValue);
    // The raw format goes out together with the texts it produces, so that a reader need not apply
    // it.
    if (item.kind == PrefKindInteger) {
        std::printf(", \"min\": %d, \"max\": %d, \"format\": %s, \"defaultText\": %s, \"minText\": %s, \"maxText\": %s",
                    item.minValue, item.maxValue, Json(item.format).c_str(),
                    Json(ApplyFormat(item.format, item.defaultValue)).c_str(),
                    Json(ApplyFormat(item.format, item.minValue)).c_str(),
                    Json(ApplyFormat(item.format, item.maxValue)).c_str());
    }
    if (item.kind == PrefKindChoice) {
        std::printf(", \"choices\": [");
        for (size_t i = 0; i < item.choices.size(); ++i) {
            std::printf("%s\n      {\"value\": %zu, \"label\": %s", i ? "," : "", i,
                        Json(item.choices[i].label).c_str());
            // Without a swatch the key is left out, rather than given as null.
            if (item.choices[i].swatch.address) PrintJsonSwatch(item.choices[i].swatch);
            std::printf("}");
        }
        std::printf("]");
    }
    std::printf("}");
}

// ---- the settings

// Where each setting's value came from.
enum class Source { Default, File, CommandLine };

const char* SourceName(Source source) {
    switch (source) {
    case Source::File: return "file";
    case Source::CommandLine: return "command line";
    default: return "default";
    }
}

// The user's settings beside the items in the user's language (`local`, in item order).
struct SettingsView {
    // The items, labels and values are references, so a view may be used only while what it was
    // built from lives. Sources and path are its own.
    const std::vector<SettingItem>& items;
    const std::vector<SettingItem>& local;
    const SettingValues& values;
    std::vector<Source> sources;
    std::string path;

    // A setting with no value of its own shows the module's default.
    int32_t Value(size_t i) const { return values[i].value_or(items[i].defaultValue); }
    // Null when the localized list is shorter than the items. The two lists are matched by
    // position alone, so both must keep the module's order.
    const SettingItem* Local(size_t i) const { return i < local.size() ? &local[i] : nullptr; }
    // The value as the command line takes it, with the label in the user's language
    // after it where that differs.
    std::string ValueShown(size_t i) const {
        std::string text = ValueText(items[i], Value(i));
        const SettingItem* l = Local(i);
        // A negative value turns into a huge number in the cast and fails the bound, so the label
        // is looked up only for a real choice.
        if (l && items[i].kind == PrefKindChoice && size_t(Value(i)) < l->choices.size()) {
            const std::string& label = l->choices[size_t(Value(i))];
            // Both sides go through ValueWord, so a label that comes down to the same word is not
            // repeated in brackets.
            if (ValueWord(label) != ValueWord(text)) text += " (" + Printable(label) + ")";
        }
        return text;
    }
    std::string Label(size_t i) const { return Printable(Local(i) ? Local(i)->label : items[i].label); }
};

// The values alone do not tell where they came from, so the assignments are checked once more to
// find which settings they name. The command line goes before the file, and a setting with neither
// counts as default.
std::vector<Source> SourcesOf(const std::vector<SettingItem>& items, const SettingValues& values,
                              const std::vector<std::string>& assignments) {
    SettingValues given(items.size());
    for (const std::string& assignment : assignments) {
        size_t index;
        const CheckedValue checked = CheckAssignment(items, assignment, index);
        // index is read only when the assignment was taken. Naming a setting twice does no harm,
        // as only the presence of a value matters afterwards.
        if (checked.check == ValueCheck::Taken) given[index] = checked.value;
    }
    std::vector<Source> sources;
    for (size_t i = 0; i < items.size(); ++i)
        sources.push_back(given[i] ? Source::CommandLine : values[i] ? Source::File : Source::Default);
    return sources;
}

// One space is added even when the text fills the width, so columns cannot run together: "abc"
// padded to 3 gives "abc" and a space. The test also keeps the unsigned subtraction from wrapping.
std::string Padded(const std::string& text, size_t width) {
    return text + std::string(width > DisplayWidth(text) ? width - DisplayWidth(text) : 1, ' ');
}

void PrintTable(const SettingsView& view) {
    constexpr size_t kLine = 100;
    if (view.path.empty()) std::printf("Settings (--set NAME=VALUE tries one; there is no settings file):\n\n");
    else std::printf("Settings (--set NAME=VALUE tries one, --save keeps it in %s):\n\n", view.path.c_str());
    // The starting widths are the lengths of the headings NAME and VALUE, which the columns must
    // hold even when the entries are shorter.
    size_t nameWidth = 4, valueWidth = 5;
    for (size_t i = 0; i < view.items.size(); ++i) {
        nameWidth = std::max(nameWidth, view.items[i].name.size());
        valueWidth = std::max(valueWidth, DisplayWidth(view.ValueShown(i)));
    }
    const size_t fromWidth = std::strlen(SourceName(Source::CommandLine));
    // The column where the last text starts, with 2 for the margin and after each column. Names of
    // 8 and values of 10 give 2 + 8 + 2 + 10 + 2 + 12 + 2 = 38, which leaves 62 of the 100.
    const size_t indent = 2 + nameWidth + 2 + valueWidth + 2 + fromWidth + 2;
    std::printf("  %s%s%s%s\n", Padded("NAME", nameWidth + 2).c_str(), Padded("VALUE", valueWidth + 2).c_str(),
                Padded("FROM", fromWidth + 2).c_str(), "SETTING: WHAT IT TAKES");
    for (size_t i = 0; i < view.items.size(); ++i) {
        std::string line = "  " + Padded(view.items[i].name, nameWidth + 2) +
                           Padded(view.ValueShown(i), valueWidth + 2) +
                           Padded(SourceName(view.sources[i]), fromWidth + 2);
        // What it is and takes, wrapped at spaces under its column.
        const std::string takes = view.Label(i) + ": " + ValueRange(view.items[i]);
        // Compared before subtracting, because the sizes are unsigned. Wide columns still leave 20
        // characters for the text: an indent of 90 gives 20, and the line runs past 100.
        const size_t room = kLine > indent + 20 ? kLine - indent : 20;
        for (size_t at = 0; at < takes.size();) {
            // A rest that fits is taken whole. Otherwise the line ends at the last space at or
            // before at + room, so a word that ends exactly at the edge stays on it.
            size_t cut = takes.size() - at <= room ? takes.size() : takes.rfind(' ', at + room);
            // No space lies after the start of this line, so the word itself is cut at the edge.
            // This also makes each turn move forward; a cut at or before at would repeat for ever.
            if (cut == std::string::npos || cut <= at) cut = std::min(takes.size(), at + room);
            std::printf("%s%s\n", line.c_str(), takes.substr(at, cut - at).c_str());
            at = cut;
            while (at < takes.size() && takes[at] == ' ') ++at;
            // Only the first line carries the name, value and source; those after it start with
            // blanks up to the column.
            line = std::string(indent, ' ');
        }
    }
}

// One setting on one line, so that scripts can take what they need line by line.
void PrintJsonSetting(const SettingsView& view, size_t i) {
    const SettingItem& item = view.items[i];
    // Ends without closing the object, since the lists below may follow. The value is given both
    // as a number and as the text the command line takes.
    std::printf(
        "    {\"name\": %s, \"option\": %s, \"id\": \"0x%08x\", \"kind\": \"%s\", \"label\": %s, "
        "\"value\": %d, \"text\": %s, \"from\": \"%s\", \"default\": %d, \"min\": %d, \"max\": %d",
        Json(item.name).c_str(), Json(item.option).c_str(), item.id, KindName(item.kind), Json(view.Label(i)).c_str(),
        view.Value(i), Json(ValueText(item, view.Value(i))).c_str(), SourceName(view.sources[i]), item.defaultValue,
        item.minValue, item.maxValue);
    if (item.kind != PrefKindInteger) {
        std::printf(", \"values\": [");
        // The order matters: the position of each word is the setting's value, 0 for off and 1 for
        // on.
        if (item.kind == PrefKindBoolean) std::printf("\"off\", \"on\"");
        for (size_t c = 0; c < item.choices.size(); ++c)
            std::printf("%s%s", c ? ", " : "", Json(ValueWord(item.choices[c])).c_str());
        std::printf("], \"labels\": [");
        const SettingItem* local = view.Local(i);
        // Without a localized item the loop does not run, and "labels" is an empty array, which
        // keeps the output valid JSON.
        for (size_t c = 0; local && c < local->choices.size(); ++c)
            std::printf("%s%s", c ? ", " : "", Json(Printable(local->choices[c])).c_str());
        std::printf("]");
    }
    std::printf("}");
}

void PrintJson(const Description& d, const std::string& modulePath, const SettingsView& view) {
    // With no settings file this prints a bare null, not a quoted word. The strings made by Json
    // live until the printf call has returned, so their c_str() pointers are good for its length.
    std::printf("{\n  \"module\": %s,\n  \"settingsFile\": %s,\n  \"settings\": [\n", Json(modulePath).c_str(),
                view.path.empty() ? "null" : Json(view.path).c_str());
    for (size_t i = 0; i < view.items.size(); ++i) {
        PrintJsonSetting(view, i);
        // JSON allows no comma after the last element, so the last one gets only the newline.
        std::printf("%s\n", i + 1 < view.items.size() ? "," : "");
    }
    std::printf("  ],\n  \"name\": %s,\n  \"description\": %s,\n  \"author\": %s,\n  \"items\": [\n",
                Json(d.name).c_str(), Json(d.description).c_str(), Json(d.author).c_str());
    for (size_t i = 0; i < d.items.size(); ++i) {
        PrintJsonItem(d.items[i]);
        std::printf("%s\n", i + 1 < d.items.size() ? "," : "");
    }
    std::printf("  ]\n}\n");
}

enum class Layout { Table, Json, Records };

// Filled by the handlers below while the command line is parsed. Assignments keep the order in
// which they were given.
struct PrefsOptions {
    Layout layout = Layout::Table;
    bool save = false;
    std::vector<std::string> assignments;
};

// Each handler stores its option and returns whether it takes the value; the comma expressions
// assign first and then give true. Both --json and --records set the layout, so the later one
// handled wins.
const OptionSpec<PrefsOptions> kPrefsOptions[] = {
    {"json", nullptr, "the settings, the descriptor and the items as JSON, for programs",
     [](PrefsOptions& o, const std::string&) { return o.layout = Layout::Json, true; }},
    {"records", nullptr, "the descriptor and preference items as the module publishes them",
     [](PrefsOptions& o, const std::string&) { return o.layout = Layout::Records, true; }},
    {"set", "NAME=VALUE", "change a setting (shown, or kept with --save)",
     [](PrefsOptions& o, const std::string& v) {
         // Only the "=" is looked for here, and text without one is refused. The name and value
         // can be checked only against the module's items, which are not known yet.
         return v.find('=') != std::string::npos && (o.assignments.push_back(v), true);
     }},
    {"save", nullptr, "keep the settings in the settings file",
     [](PrefsOptions& o, const std::string&) { return o.save = true; }},
};

}  // namespace

// Options, --version and --help are dealt with before the module is opened, so they work without
// it. From there on, each way out closes the module first.
int RunPrefs(int argc, char** argv) {
    PrefsOptions options;
    CommandLine line;
    std::string error;
    if (!ApplyCommandLine(argc, argv, Bind(kPrefsOptions, options), {}, line, &error))
        return UsageError("prefs", error);
    if (line.version) return PrintVersion();
    if (line.help) {
        std::printf(
            "usage: lumitrail prefs [--json | --records] [--set NAME=VALUE ...] [--save]\n"
            "The settings: their names, values, where each came from and what it takes.\n\nOptions:\n%s",
            CommandOptionsHelp(NamesOf(kPrefsOptions)).c_str());
        return 0;
    }
    // A stop leaves the settings file whole, saved or as it was, with no temporary file
    // beside it.
    if (options.save) CatchStopSignals();
    sys::System system;
    OpenModule module;
    if (!OpenBlankerModule(system, kModuleFile, module, &error)) {
        std::fprintf(stderr, "lumitrail: %s\n", error.c_str());
        return 1;
    }
    const ModuleDescriptor* descriptor = BlankerVectorsOf(module.base)->Describe(module.base);
    if (!descriptor) {
        std::fprintf(stderr, "lumitrail: %s gives no descriptor\n", module.path.c_str());
        CloseBlankerModule(system, module);
        return 1;
    }
    // Read in the user's language, before the module closes.
    const Description description = ReadDescription(descriptor);
    // A second reading of the same descriptor, in the form the settings use, for the localized
    // labels in the table and the JSON.
    const std::vector<SettingItem> local = ReadSettingItems(descriptor);
    // Kept apart from module because it is printed after the module is closed.
    const std::string modulePath = module.path;
    CloseBlankerModule(system, module);
    if (options.layout == Layout::Records) {
        PrintText(description, modulePath);
        return 0;
    }
    // The callback takes the locals by reference and puts the view together from both sides:
    // names, values and path from ShowSettings, labels from local.
    const int status = ShowSettings(
        options.assignments, options.save,
        [&](const std::vector<SettingItem>& items, const SettingValues& values, const std::string& path) {
            const SettingsView view{items, local, values, SourcesOf(items, values, options.assignments), path};
            if (options.layout == Layout::Json) PrintJson(description, modulePath, view);
            else PrintTable(view);
        });
    // Looked at only after ShowSettings has returned, so that its status can tell which of the two
    // messages is true.
    if (!StopRequested()) return status;
    std::fprintf(stderr, "lumitrail prefs: stopped by SIG%s; %s\n", sigabbrev_np(StopSignal()),
                 status == 0 ? "the settings were saved" : "the settings file is as it was");
    // The shell's convention for a process ended by a signal: SIGINT, number 2, gives 130.
    return 128 + StopSignal();
}
