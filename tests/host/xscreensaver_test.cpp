#include "host/xscreensaver.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

// The element of the XML that belongs to a setting.
std::string ElementOf(const std::string& xml, const SettingItem& item) {
    std::smatch match;
    std::regex element(item.kind == PrefKindChoice ? "<select id=\"" + item.name + "\">[\\s\\S]*?</select>"
                                                   : "<(number|boolean) id=\"" + item.name + "\"[\\s\\S]*?/>");
    return std::regex_search(xml, match, element) ? match.str() : std::string();
}

std::vector<std::string> ArgSets(const std::string& element) {
    std::vector<std::string> out;
    std::regex argSet("arg-set=\"--set [a-z]+=([^\"]*)\"");
    for (auto it = std::sregex_iterator(element.begin(), element.end(), argSet); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1]);
    return out;
}

TEST(XScreenSaverXml, EveryItemAppearsWithItsRangeChoicesAndDefault) {
    std::vector<SettingItem> items;
    ModuleTexts texts;
    std::string error;
    ASSERT_TRUE(LoadSettingItems(items, &texts, &error)) << error;
    std::string xml = XScreenSaverXml(texts, items);
    EXPECT_EQ(xml.rfind("<?xml", 0), 0u);
    EXPECT_NE(xml.find("<screensaver name=\"lumitrail\" _label=\"Lumitrail\">"), std::string::npos);
    EXPECT_NE(xml.find("<command arg=\"--root\"/>"), std::string::npos);
    EXPECT_NE(xml.find("arg-set=\"--fps\""), std::string::npos);
    for (const SettingItem& item : items) {
        std::string element = ElementOf(xml, item);
        ASSERT_FALSE(element.empty()) << item.name;
        EXPECT_NE(element.find(item.label), std::string::npos) << item.name;
        if (item.kind == PrefKindInteger) {
            EXPECT_NE(element.find("arg=\"--set " + item.name + "=%\""), std::string::npos) << element;
            EXPECT_NE(element.find("low=\"" + std::to_string(item.minValue) + "\" high=\"" +
                                   std::to_string(item.maxValue) + "\" default=\"" +
                                   std::to_string(item.defaultValue) + "\""),
                      std::string::npos)
                << element;
        } else if (item.kind == PrefKindBoolean) {
            EXPECT_NE(element.find(item.defaultValue ? "arg-unset=\"--set " + item.name + "=off\""
                                                     : "arg-set=\"--set " + item.name + "=on\""),
                      std::string::npos)
                << element;
        } else {
            // Every choice is offered; all but the default pass a value that reads back as it.
            for (const std::string& choice : item.choices)
                EXPECT_NE(element.find(": " + choice + "\""), std::string::npos) << item.name << " " << choice;
            std::vector<std::string> values = ArgSets(element);
            ASSERT_EQ(values.size() + 1, item.choices.size()) << element;
            for (size_t i = 0, v = 0; i < item.choices.size(); ++i) {
                if (int32_t(i) == item.defaultValue) continue;
                int32_t value;
                std::string warning;
                EXPECT_TRUE(ParseSettingValue(item, values[v++], value, &error, &warning)) << error;
                EXPECT_EQ(value, int32_t(i)) << item.name << " " << item.choices[i];
            }
        }
    }
}

TEST(XScreenSaverXml, LabelsAreEscapedAndAmbiguousWordsPassPositions) {
    SettingItem item;
    item.name = "mode";
    item.label = "Fast & <loud>";
    item.kind = PrefKindChoice;
    item.choices = {"Quiet \"Mode\"", "Loud", "loud"};  // "loud" reads as choice 1, so choice 2 passes "2"
    item.maxValue = 2;
    std::string xml = XScreenSaverXml({"Name", "Text", "Maker"}, {item});
    EXPECT_NE(xml.find("Fast &amp; &lt;loud&gt;: Quiet &quot;Mode&quot;"), std::string::npos) << xml;
    EXPECT_EQ(ArgSets(ElementOf(xml, item)), (std::vector<std::string>{"loud", "2"}));
}

}  // namespace
