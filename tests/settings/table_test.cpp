// The settings table against what is made from it: the preference items a host reads,
// the notes that say where item and intake part, and the counts the prose gives.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "host/core/published.h"
#include "prefs/prefs.h"
#include "settings/table.h"
#include "system/system.h"

namespace {

std::string Tag(const SettingRow& row) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", row.tag);
    return text;
}

uint32_t KindOf(SettingKind kind) {
    switch (kind) {
    case SettingKind::Integer: return PrefKindInteger;
    case SettingKind::Choice: return PrefKindChoice;
    case SettingKind::Boolean: return PrefKindBoolean;
    }
    return 0;
}

// The items as an opener builds them, read in place as a host reads them.
PublishedModule BuildAndRead() {
    sys::SystemOptions options;
    options.virtualTime = true;
    sys::System system(options);
    ExecBase* exec = system.exec();
    void* pool = exec->CreatePool(MEMF_PUBLIC | MEMF_CLEAR, 4096, 256);
    auto* data = static_cast<PrefsData*>(exec->AllocVec(sizeof(PrefsData), MEMF_PUBLIC | MEMF_CLEAR));
    OpenStringCatalog(*data, exec);
    EXPECT_TRUE(BuildPrefs(*data, exec, pool));
    PublishedModule published = ReadPublished(Descriptor(*data));
    ReleasePrefs(*data, exec, pool);
    CloseStringCatalog(*data, exec);
    exec->FreeVec(data);
    exec->DeletePool(pool);
    return published;
}

TEST(SettingTable, ThePreferenceItemsAreMadeFromIt) {
    const PublishedModule published = BuildAndRead();
    ASSERT_EQ(int32_t(published.items.size()), kSettingCount);
    for (int32_t i = 0; i < kSettingCount; ++i) {
        const SettingRow& row = kSettingTable[i];
        const PublishedItem& item = published.items[size_t(i)];
        SCOPED_TRACE(Tag(row) + " " + item.label);
        EXPECT_EQ(item.id, row.tag);
        EXPECT_EQ(item.kind, KindOf(row.kind));
        EXPECT_EQ(item.defaultValue, row.itemDefault);
        if (row.kind == SettingKind::Integer) {
            EXPECT_EQ(item.minValue, row.itemLow);
            EXPECT_EQ(item.maxValue, row.itemHigh);
        }
        // Every value the item offers reaches the animation as it is.
        if (row.kind == SettingKind::Choice && row.clamped) {
            EXPECT_GE(row.high, int32_t(item.choices.size()) - 1);
            EXPECT_LE(row.low, 0);
        }
    }
}

TEST(SettingTable, ANoteSaysWhereItemAndIntakePart) {
    for (const SettingRow& row : kSettingTable) {
        SCOPED_TRACE(Tag(row));
        const bool part = row.intakeDefault != row.itemDefault ||
                          (row.kind == SettingKind::Integer && (row.low != row.itemLow || row.high != row.itemHigh));
        if (part) {
            EXPECT_NE(row.note, nullptr);
        }
        if (row.clamped) {
            EXPECT_LE(row.low, row.intakeDefault);
            EXPECT_GE(row.high, row.intakeDefault);
        }
    }
}

// A file of the source tree as one line of text: C string pieces joined, the man page's
// escaped hyphens plain, every run of white space one space.
std::string ProseOf(const std::string& relative) {
    std::ifstream in(LUMITRAIL_SOURCE_DIR "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::string prose = std::regex_replace(text.str(), std::regex(R"(\\n"\s*")"), " ");
    prose = std::regex_replace(prose, std::regex(R"(\\-)"), "-");
    return std::regex_replace(prose, std::regex(R"(\s+)"), " ");
}

// "seven" or "300" as a number; -1 for a word that is neither.
int NumberIn(const std::string& word) {
    static const char* const kWords[] = {"zero",  "one",   "two",  "three", "four",   "five",  "six",
                                         "seven", "eight", "nine", "ten",   "eleven", "twelve"};
    for (int n = 0; n < int(std::size(kWords)); ++n)
        if (word == kWords[n]) return n;
    return word.find_first_not_of("0123456789") == std::string::npos ? std::stoi(word) : -1;
}

// Where the README, the man page, the package's, the metainfo's and the XScreenSaver
// dialog's descriptions count what the module offers, each says what its items say.
TEST(SettingTable, TheProseCountsWhatTheItemsOffer) {
    const PublishedModule published = BuildAndRead();
    const auto item = [&](Setting setting) { return published.items[size_t(setting)]; };
    const int schemes = int(item(Setting::ColourScheme).choices.size());
    const int colours = int(item(Setting::BackgroundColour).choices.size());
    const int trains = item(Setting::ParticleCount).maxValue;
    const struct {
        const char* file;
        const char* phrase;  // its group 1 is the count
        int count;
    } facts[] = {
        {"README.md", "one of (\\w+) colour schemes", schemes},
        {"README.md", "up to (\\w+) trains", trains},
        {"README.md", "\\((\\w+) colours\\)", colours},
        {"install/lumitrail.6", "one of (\\w+) colour schemes", schemes},
        {"install/lumitrail.6", "Up to (\\w+) trains", trains},
        {"cmake/install.cmake", "one of (\\w+) colour schemes", schemes},
        {"cmake/install.cmake", "up to (\\w+) trains", trains},
        {"install/org.lumitrail.Lumitrail.metainfo.xml", "Up to (\\w+) trains", trains},
        {"host/display/xscreensaver.cpp", "one of (\\w+) colour schemes", schemes},
    };
    for (const auto& fact : facts) {
        SCOPED_TRACE(std::string(fact.file) + ": " + fact.phrase);
        const std::string prose = ProseOf(fact.file);
        const std::regex phrase(fact.phrase);
        int found = 0;
        for (auto m = std::sregex_iterator(prose.begin(), prose.end(), phrase); m != std::sregex_iterator(); ++m) {
            EXPECT_EQ(NumberIn((*m)[1]), fact.count) << m->str();
            ++found;
        }
        EXPECT_GT(found, 0) << "the phrase is gone: say here where the count went";
    }
}

}  // namespace
