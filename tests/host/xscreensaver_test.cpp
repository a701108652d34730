// The XScreenSaver contract: the dialog writes a command line from the settings file's
// controls and reads it back by the first word of each control's arg; the hack reads
// that same line. Every value must survive both ways.
#include "host/display/xscreensaver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "host/program/commands.h"
#include "tests/fixture/scratch.h"
#include "tests/host/args.h"
#include "tests/host/test_files.h"

namespace {

std::string Xml() {
    ModuleTexts texts;
    std::vector<SettingItem> items;
    std::string error;
    EXPECT_TRUE(LoadSettingItems(items, &texts, &error)) << error;
    EXPECT_TRUE(UseLabelsOf("en_US.UTF-8", items));
    return XScreenSaverXml(texts, items);
}

// The labels as the dialog shows them: the module's English, corrected by its catalog.
std::vector<SettingItem> EnglishItems() {
    std::vector<SettingItem> items = Items();
    EXPECT_TRUE(UseLabelsOf("en_US.UTF-8", items));
    return items;
}

std::string Attribute(const std::string& element, const std::string& name) {
    std::smatch match;
    return std::regex_search(element, match, std::regex("\\s" + name + "=\"([^\"]*)\"")) ? match.str(1) : "";
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// A control as XScreenSaver's dialog reads it: a slider's arg with "%", a check box's
// arg-set or arg-unset, a menu's options (the arg-set of each, "" for none).
struct Control {
    std::string kind, id, arg, argSet, argUnset;
    int low = 0, high = 0, defaultValue = 0;
    std::vector<std::string> options;

    std::string FirstWord() const {
        if (kind == "number") return Words(arg)[0];
        if (kind == "boolean") return Words(argSet.empty() ? argUnset : argSet)[0];
        for (const std::string& option : options)
            if (!option.empty()) return Words(option)[0];
        return "";
    }
};

std::vector<Control> Controls(const std::string& xml) {
    std::vector<Control> controls;
    std::regex element("<(number|boolean)\\s[^>]*/>|<select[\\s\\S]*?</select>");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), element); it != std::sregex_iterator(); ++it) {
        std::string text = it->str();
        Control c;
        c.kind = text.rfind("<select", 0) == 0 ? "select" : (*it)[1].str();
        c.id = Attribute(text.substr(0, text.find('>')), "id");
        c.arg = Attribute(text, "arg");
        c.argSet = c.kind == "boolean" ? Attribute(text, "arg-set") : "";
        c.argUnset = Attribute(text, "arg-unset");
        c.defaultValue = !c.argUnset.empty();
        if (c.kind == "number") {
            c.low = std::stoi(Attribute(text, "low"));
            c.high = std::stoi(Attribute(text, "high"));
            c.defaultValue = std::stoi(Attribute(text, "default"));
        }
        std::regex option("<option\\s[^>]*/>");
        for (auto o = std::sregex_iterator(text.begin(), text.end(), option); o != std::sregex_iterator(); ++o) {
            c.options.push_back(Attribute(o->str(), "arg-set"));
            if (c.options.back().empty()) c.defaultValue = int(c.options.size()) - 1;
        }
        controls.push_back(c);
    }
    return controls;
}

// What the dialog writes for a control holding `value` (nothing for the default).
std::string ArgumentFor(const Control& c, int value) {
    if (value == c.defaultValue) return "";
    if (c.kind == "number") return std::regex_replace(c.arg, std::regex("%"), std::to_string(value));
    if (c.kind == "boolean") return value ? c.argSet : c.argUnset;
    return c.options[size_t(value)];
}

// XScreenSaver's reading of a command line into the controls' values: each word is
// looked up by the controls' first words; a slider takes the next word, a menu the
// option whose arg-set the words begin with. A word no control claims is lost.
std::map<std::string, int> ReadBack(const std::vector<Control>& controls, const std::vector<std::string>& words,
                                    std::vector<std::string>& lost) {
    std::map<std::string, int> values;
    for (const Control& c : controls) values[c.id] = c.defaultValue;
    for (size_t i = 0; i < words.size(); ++i) {
        auto control =
            std::find_if(controls.begin(), controls.end(), [&](const Control& c) { return c.FirstWord() == words[i]; });
        if (control == controls.end()) {
            lost.push_back(words[i]);
            continue;
        }
        if (control->kind == "number" && i + 1 < words.size()) {
            values[control->id] = std::stoi(words[++i]);
        } else if (control->kind == "boolean") {
            values[control->id] = words[i] == control->argSet;
        } else if (control->kind == "select" && i + 1 < words.size()) {
            for (size_t o = 0; o < control->options.size(); ++o)
                if (control->options[o] == words[i] + " " + words[i + 1]) values[control->id] = int(o);
            ++i;
        }
    }
    return values;
}

std::string Trace(const std::string& name, const std::string& options) {
    std::string path = TempPath(name);
    Args args("--clock 17000:600:1234 --calls 3 --size 64x48 --trace " + path + " " + options);
    EXPECT_EQ(RunRender(args.argc(), args.data()), 0) << options;
    return ReadFile(path);
}

// The element of the XML that belongs to a setting.
std::string ElementOf(const std::string& xml, const SettingItem& item) {
    std::smatch match;
    std::regex element(item.kind == PrefKindChoice ? "<select id=\"" + item.name + "\">[\\s\\S]*?</select>"
                                                   : "<(number|boolean) id=\"" + item.name + "\"[\\s\\S]*?/>");
    return std::regex_search(xml, match, element) ? match.str() : std::string();
}

TEST(XScreenSaverXml, EveryItemAppearsWithItsRangeChoicesAndDefault) {
    std::string xml = Xml();
    EXPECT_EQ(xml.rfind("<?xml", 0), 0u);
    EXPECT_NE(xml.find("<screensaver name=\"lumitrail\" _label=\"Lumitrail\">"), std::string::npos);
    EXPECT_NE(xml.find("<command arg=\"--root\"/>"), std::string::npos);
    EXPECT_NE(xml.find("arg-set=\"--fps\""), std::string::npos);
    for (const SettingItem& item : EnglishItems()) {
        std::string element = ElementOf(xml, item);
        ASSERT_FALSE(element.empty()) << item.name;
        EXPECT_NE(element.find(item.label), std::string::npos) << item.name;
        if (item.kind == PrefKindInteger) {
            EXPECT_NE(element.find("arg=\"--" + item.option + " %\""), std::string::npos) << element;
            EXPECT_NE(
                element.find("low=\"" + std::to_string(item.minValue) + "\" high=\"" + std::to_string(item.maxValue) +
                             "\" default=\"" + std::to_string(item.defaultValue) + "\""),
                std::string::npos)
                << element;
        } else if (item.kind == PrefKindBoolean) {
            EXPECT_NE(element.find(item.defaultValue ? "arg-unset=\"--no-" + item.option + "\""
                                                     : "arg-set=\"--" + item.option + "\""),
                      std::string::npos)
                << element;
        } else {
            // Every choice is offered, the default passing nothing.
            for (const std::string& choice : item.choices)
                EXPECT_NE(element.find(": " + choice + "\""), std::string::npos) << item.name << " " << choice;
            std::vector<Control> controls = Controls(element);
            ASSERT_EQ(controls.size(), 1u);
            ASSERT_EQ(controls[0].options.size(), item.choices.size());
            EXPECT_EQ(controls[0].defaultValue, item.defaultValue) << item.name;
        }
    }
}

TEST(XScreenSaverXml, EveryControlStartsWithAWordOfItsOwn) {
    std::vector<Control> controls = Controls(Xml());
    ASSERT_EQ(controls.size(), Items().size() + 1);  // and "Show frame rate"
    std::set<std::string> first;
    for (const Control& c : controls) {
        EXPECT_TRUE(first.insert(c.FirstWord()).second) << c.id << " starts with " << c.FirstWord();
        EXPECT_EQ(c.FirstWord().rfind("--", 0), 0u) << c.id;
        // A menu's options differ in their second word only.
        for (const std::string& option : c.options)
            if (!option.empty()) {
                EXPECT_EQ(Words(option).size(), 2u) << option;
            }
    }
}

// For every control a value that is not its default, written as the dialog writes it,
// read back by the dialog's rule, and read by the hack: the same value each way, and it
// reaches the module as its tag. Menus take each of their choices in turn.
TEST(XScreenSaverXml, EveryValueRoundTripsThroughTheDialogAndTheHack) {
    const std::vector<Control> controls = Controls(Xml());
    size_t passes = 1;
    for (const Control& c : controls)
        if (c.kind == "select") passes = std::max(passes, c.options.size() - 1);
    for (size_t pass = 0; pass < passes; ++pass) {
        std::map<std::string, int> chosen;
        std::string line;
        for (const Control& c : controls) {
            int value = c.kind == "boolean" ? c.argUnset.empty()
                        : c.kind == "select"
                            ? int((size_t(c.defaultValue) + 1 + pass % (c.options.size() - 1)) % c.options.size())
                            : (pass % 2 ? c.low : c.high);
            if (c.kind == "number" && value == c.defaultValue) value = (c.low + c.high) / 2;
            chosen[c.id] = value;
            line += " " + ArgumentFor(c, value);
        }
        std::vector<std::string> lost;
        EXPECT_EQ(ReadBack(controls, Words(line), lost), chosen) << line;
        EXPECT_TRUE(lost.empty()) << line;

        // The hack, as XScreenSaver starts it.
        Args args("--root" + line);
        RunOptions options;
        std::string error;
        ASSERT_TRUE(ParseRunOptions(args.argc(), args.data(), Items(), options, &error)) << error;
        EXPECT_TRUE(options.unknown.empty()) << line;
        EXPECT_EQ(options.showFps, chosen["showfps"] == 1);
        SettingValues values;
        ASSERT_TRUE(GatherSettings(options.settings, SettingsFileUse::None, Items(), values, &error)) << error;
        SettingTags tags = TagsFor(Items(), values, options.settings, true), expected;
        std::string raw;
        for (const SettingItem& item : Items()) {
            expected.emplace_back(item.id, uint32_t(chosen[item.name]));
            raw += " --tag " + std::to_string(item.id) + "=" + std::to_string(chosen[item.name]);
        }
        EXPECT_EQ(tags, expected) << line;

        // And on a virtual run the module draws as it does for those tags.
        std::string switches = std::regex_replace(line, std::regex(" --fps"), "");
        EXPECT_EQ(Trace("switches.trace", switches), Trace("tags.trace", raw)) << line;
    }
}

// The dialog gets right English; the module's own texts, which name the settings,
// stay as they are.
TEST(XScreenSaverXml, ShowsTheEnglishCatalogsCorrections) {
    const std::string xml = Xml();
    EXPECT_NE(xml.find("_label=\"Colour Scheme: Night\""), std::string::npos);
    EXPECT_EQ(xml.find("Sheme"), std::string::npos);
    EXPECT_EQ(Items()[6].label, "Colour Sheme");
    EXPECT_EQ(Items()[6].name, "colour");
}

TEST(XScreenSaverXml, PassesTheSchemaOfXScreenSaversSettingsFiles) {
    if (std::system("xmllint --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no xmllint";
    const std::string schema = LUMITRAIL_SOURCE_DIR "/tests/host/xscreensaver.xsd", path = TempPath("lumitrail.xml");
    Args args("--out " + path);
    ASSERT_EQ(RunXScreenSaverXml(args.argc(), args.data()), 0);
    EXPECT_EQ(ReadFile(path), Xml());
    EXPECT_EQ(std::system(("xmllint --noout --schema " + schema + " " + path).c_str()), 0);
    // The schema is the structure XScreenSaver's own files share.
    const std::string own = "/usr/share/xscreensaver/config/popsquares.xml";
    if (std::ifstream(own)) {
        EXPECT_EQ(std::system(("xmllint --noout --schema " + schema + " " + own + " 2>/dev/null").c_str()), 0);
    }
    // The form the dialog cannot read back fails it.
    std::ofstream(path) << std::regex_replace(Xml(), std::regex("arg=\"--particles %\""), "arg=\"--set particles=%\"");
    EXPECT_NE(std::system(("xmllint --noout --schema " + schema + " " + path + " 2>/dev/null").c_str()), 0);
}

TEST(XScreenSaverXml, TheCommandTakesOnlyItsOptions) {
    for (const char* line : {"stray.xml", "--help=x", "--out", "--frobnicate"}) {
        Args args(line);
        EXPECT_EQ(RunXScreenSaverXml(args.argc(), args.data()), 2) << line;
    }
}

TEST(XScreenSaverXml, DescribesTheAnimation) {
    std::string xml = Xml();
    std::smatch match;
    ASSERT_TRUE(std::regex_search(xml, match, std::regex("<_description>\\n([\\s\\S]*)\\n  </_description>")));
    EXPECT_GT(match.str(1).size(), 200u);
    EXPECT_NE(match.str(1).find("Trains of shapes"), std::string::npos);
    EXPECT_NE(match.str(1).find("\n\nWritten by Lumitrail developers."), std::string::npos);
}

TEST(XScreenSaverXml, LabelsAreEscapedAndAmbiguousWordsPassPositions) {
    SettingItem item;
    item.name = "mode";
    item.option = "mode";
    item.label = "Fast & <loud>";
    item.kind = PrefKindChoice;
    item.choices = {"Quiet \"Mode\"", "Loud", "loud"};  // "loud" reads as choice 1, so choice 2 passes "2"
    item.maxValue = 2;
    std::string xml = XScreenSaverXml({"Name", "Text", "Maker"}, {item});
    EXPECT_NE(xml.find("Fast &amp; &lt;loud&gt;: Quiet &quot;Mode&quot;"), std::string::npos) << xml;
    std::vector<Control> controls = Controls(xml);
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[0].options, (std::vector<std::string>{"", "--mode loud", "--mode 2"}));
}

}  // namespace
