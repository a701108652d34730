/*
 * Turns the module's settings into the XML description XScreenSaver reads, and prints it or saves
 * it to a file. RunXScreenSaverXml loads the items and texts, switches the labels to English and
 * hands both to XScreenSaverXml, which walks the items in order and lets the Add function for each
 * kind append its control to one string. That string is complete before WriteXml opens the
 * destination, so a failed load leaves an existing file as it was.
 */
#include "host/display/xscreensaver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/command_line/command_line.h"
#include "host/core/files.h"
#include "host/program/commands.h"
#include "host/program/stop_signal.h"

namespace {

// What the dialog says the hack is; the module's own description is one word.
constexpr const char* kDescription =
    "Trains of shapes wander over the screen on smooth, irregular wave paths and\n"
    "wrap around its edges. On every step each train moves on a little and leaves\n"
    "one more copy of its circle, triangle, square, hexagon, star or ribbon, so the\n"
    "copies line up into trails; they turn, pulse in size and transparency, and take\n"
    "their colours from one of seven colour schemes. A translucent overlay slowly\n"
    "fades the trails into the background colour, and a periodic clear starts a new\n"
    "scene.";

// Fits text for element content and double-quoted attributes. An apostrophe may stay, because no
// attribute here is written in single quotes.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // XML 1.0 forbids most control characters, so they become spaces; newlines stay for the
        // description's line breaks. Without the cast, bytes from 0x80 up would be negative where
        // char is signed and be lost too.
        default: out += static_cast<unsigned char>(c) < 0x20 && c != '\n' ? ' ' : c;
        }
    }
    return out;
}

// Being accepted is not enough: a word that reads back as a different choice must fail, or the
// menu would set the wrong one.
bool ParsesAs(const SettingItem& item, const std::string& text, int32_t expected) {
    const CheckedValue checked = CheckSettingValue(item, text);
    return checked.check == ValueCheck::Taken && checked.value == expected;
}

// What a menu entry passes for choice `index`: its label as one word when that reads
// back as the same choice (and needs no quoting on a command line), else its position.
std::string ChoiceArgument(const SettingItem& item, int32_t index) {
    std::string word = ValueWord(item.choices[size_t(index)]);
    bool plain = !word.empty();
    // A capital, a space or an underscore is enough to fall back to the zero-based position, so
    // the third choice is then passed as 2.
    for (char c : word) plain = plain && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.');
    if (plain && ParsesAs(item, word, index)) return word;
    return std::to_string(index);
}

// XScreenSaver puts the slider's value in place of the percent sign, so 40 arrives as --particles
// 40. The name and option go in unescaped and must hold no XML special characters.
void AddInteger(std::string& out, const SettingItem& item) {
    out += "  <number id=\"" + item.name + "\" type=\"slider\" arg=\"--" + item.option + " %\"\n" +
           "          _label=\"" + Escaped(item.label) + "\" _low-label=\"" + std::to_string(item.minValue) +
           "\" _high-label=\"" + std::to_string(item.maxValue) + "\"\n" + "          low=\"" +
           std::to_string(item.minValue) + "\" high=\"" + std::to_string(item.maxValue) + "\" default=\"" +
           std::to_string(item.defaultValue) + "\"/>\n\n";
}

void AddChoice(std::string& out, const SettingItem& item) {
    out += "  <select id=\"" + item.name + "\">\n";
    for (int32_t i = 0; i < int32_t(item.choices.size()); ++i) {
        std::string argument = ChoiceArgument(item, i);
        out += "    <option id=\"" + item.name + "-" + argument + "\" _label=\"" + Escaped(item.label) + ": " +
               Escaped(item.choices[size_t(i)]) + "\"";
        // XScreenSaver takes the entry without arg-set as the one in force when the switch is
        // absent, so exactly one entry should lack it.
        if (i != item.defaultValue) out += " arg-set=\"--" + item.option + " " + argument + "\"";
        out += "/>\n";
    }
    out += "  </select>\n\n";
}

void AddBoolean(std::string& out, const SettingItem& item) {
    // Only a departure from the default is passed: with rotate on by default, clearing the box
    // gives --no-rotate and ticking it gives nothing.
    out += "  <boolean id=\"" + item.name + "\" _label=\"" + Escaped(item.label) + "\" " +
           (item.defaultValue ? "arg-unset=\"--no-" + item.option + "\"" : "arg-set=\"--" + item.option + "\"") +
           "/>\n\n";
}

// To standard output, or to a file put in place whole: the exit status.
int WriteXml(const std::string& xml, const std::string& out) {
    if (out.empty()) {
        // stdio buffers the text, so a full disk may show only at the flush.
        if (std::fputs(xml.c_str(), stdout) >= 0 && std::fflush(stdout) == 0) return 0;
        std::fprintf(stderr, "lumitrail: cannot write standard output: %s\n", std::strerror(errno));
        return 1;
    }
    // A stop drops the file unfinished (the program then ends by the signal).
    CatchStopSignals();
    OutputFile file;
    std::string error;
    bool written = file.Open(out, OutputFile::Use::Stream, &error);
    // A failed write shows in the stream's error flag, which Commit checks.
    if (written) std::fputs(xml.c_str(), file.stream());
    // Tested before Commit, so a stop seen by now keeps the old file; the destructor removes the
    // temporary one. Tested before the message too, so an Open cut short by a stop ends quietly.
    if (StopRequested()) return 1;
    if (!written || !file.Commit(&error)) {
        std::fprintf(stderr, "lumitrail: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

std::string XScreenSaverXml(const ModuleTexts& texts, const std::vector<SettingItem>& items) {
    std::string out = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n\n";
    out += std::string("<screensaver name=\"") + kHackName + "\" _label=\"" + Escaped(texts.name) + "\">\n\n";
    out += "  <command arg=\"--root\"/>\n\n";
    for (const SettingItem& item : items) {
        // An item of another kind gets no control.
        if (item.kind == PrefKindInteger) AddInteger(out, item);
        else if (item.kind == PrefKindChoice) AddChoice(out, item);
        else if (item.kind == PrefKindBoolean) AddBoolean(out, item);
    }
    out += "  <boolean id=\"showfps\" _label=\"Show frame rate\" arg-set=\"--fps\"/>\n\n";
    out += "  <_description>\n" + Escaped(kDescription) + "\n\nWritten by " + Escaped(texts.author) +
           ".\n  </_description>\n</screensaver>\n";
    return out;
}

int RunXScreenSaverXml(int argc, char** argv) {
    struct XmlOptions {
        std::string out;
    };
    // An empty FILE is refused because WriteXml takes an empty path for standard output.
    static const OptionSpec<XmlOptions> table[] = {
        {"out", "FILE", "write the file there (default: standard output)",
         [](XmlOptions& o, const std::string& v) { return !v.empty() && (o.out = v, true); }},
    };
    XmlOptions options;
    CommandLine line;
    std::string error;
    if (!ApplyCommandLine(argc, argv, Bind(table, options), {}, line, &error))
        return UsageError("xscreensaver-xml", error);
    // Version and help are answered before the module is loaded, so they do not depend on that
    // succeeding.
    if (line.version) return PrintVersion();
    if (line.help) {
        std::printf(
            "usage: lumitrail xscreensaver-xml [--out FILE]\n"
            "XScreenSaver's settings file for the hack, made from the module's settings.\n\n"
            "Options:\n%s",
            CommandOptionsHelp(NamesOf(table)).c_str());
        return 0;
    }
    std::vector<SettingItem> items;
    ModuleTexts texts;
    if (!LoadSettingItems(items, &texts, &error)) {
        std::fprintf(stderr, "lumitrail: %s\n", error.c_str());
        return 1;
    }
    // XScreenSaver translates the labels from English: the module's, as corrected for
    // English readers.
    UseLabelsOf("en_US.UTF-8", items);
    return WriteXml(XScreenSaverXml(texts, items), options.out);
}
