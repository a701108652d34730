// The descriptor, the items, the strings and the swatches as the host reads them: raw
// bytes at 32-bit addresses, built by the prefs functions on a system of our own.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "in_place.h"
#include "module/library.h"
#include "prefs/prefs.h"
#include "system/system.h"
#include "tests/fixture/scratch.h"

namespace {

// clang-format off
const char* const kEnglish[84] = {
    "Vevudoredid Ididode", "Could not open %s v%ld", "Number of Particles:", "%ld Particles", "Clear Interval:",
    "%ld Seconds", "Background Colour:", "Random Colour", "Black", "White", "Ivory", "Beige", "Wheat", "Tan",
    "Khaki", "Silver", "Gray", "Charcoal", "Navy Blue", "Royal Blue", "Medium Blue", "Azure", "Cyan",
    "Aquamarine", "Teal", "Forest Green", "Olive", "Chartreuse", "Lime", "Golden", "Goldenrod", "Coral",
    "Salmon", "Hot Pink", "Fuchsia", "Puce", "Mauve", "Lavender", "Plum", "Indigo", "Maroon", "Crimson",
    "Fill Shapes:", "Updates per Second:", "Show FPS:", "Fade-Time in Seconds:", "No Fade", "No", "Yes",
    "Random for each Train", "Random for each Shape", "Shape to use:", "Circles", "Triangles", "Squares",
    "Hexagons", "Stars", "Random per Clear", "Random per Train", "Rotate Shapes (except Circles):",
    "Shape size:", "Tiny", "Small", "Normal", "Big", "Huge", "Random Size", "Ribbons", "Colour Sheme:",
    "Monochrome", "Summer", "Autumn", "Spring", "Winter", "Night", "Random", "Movement Speed:", "Terribly Slow",
    "Slower", "Slow", "Normal", "Fast", "Faster", "Incredibly Fast",
};
// clang-format on

// The failure reports, after the texts of the items.
const char* const kFailureEnglish[7] = {
    "Could not create a GL context",
    "No drawing target was given",
    "The drawing target has no picture to draw into",
    "Not enough memory for the animation",
    "Not enough memory for the particle table",
    "Could not allocate the off-screen picture",
    "Could not bind the GL context to the off-screen picture",
};

sys::SystemOptions Virtual() {
    sys::SystemOptions options;
    options.virtualTime = true;
    return options;
}

// A system, a pool and a cleared PrefsData in exchange memory, as an opener has them.
class Records : public testing::Test {
protected:
    // Members are initialised in declaration order: the language is set before the system is
    // built, and exec must exist before the pool and the data are taken from it.
    ScopedLanguage language{"C"};
    sys::System system{Virtual()};
    ExecBase* exec = system.exec();
    void* pool = exec->CreatePool(MEMF_PUBLIC | MEMF_CLEAR, 4096, 256);
    PrefsData* data = static_cast<PrefsData*>(exec->AllocVec(sizeof(PrefsData), MEMF_PUBLIC | MEMF_CLEAR));

    // A failed ASSERT here skips the test body, so the tests may follow addresses without checking
    // for a missing pool or a failed build.
    void SetUp() override {
        ASSERT_NE(pool, nullptr);
        ASSERT_NE(data, nullptr);
        OpenStringCatalog(*data, exec);
        ASSERT_TRUE(BuildPrefs(*data, exec, pool));
    }
    // Gives things back in the reverse order of SetUp. The ledger comes last because it must be
    // empty once the prefs, the catalog, the data and the pool are gone; anything still held is
    // listed by its summary.
    void TearDown() override {
        ReleasePrefs(*data, exec, pool);
        CloseStringCatalog(*data, exec);
        exec->FreeVec(data);
        exec->DeletePool(pool);
        EXPECT_TRUE(system.ledger().empty()) << system.ledger().summary();
    }
    uint32_t descriptor() { return AddressOf(Descriptor(*data)); }
    // The word at byte 24 of the descriptor is the address of an array of 4-byte item addresses,
    // so item(3) reads the entry at byte 12.
    uint32_t item(int n) { return WordAt(WordAt(descriptor(), 24), uint32_t(4 * n)); }
    // Item 3 is the background colour. For an item of the choice kind, byte 16 holds the address
    // of its label list, again with 4 bytes per entry.
    uint32_t swatchLabel(int choice) { return WordAt(WordAt(item(3), 16), uint32_t(4 * choice)); }
    // The address of the image is carried inside the label's text, so it has to be split out of
    // the string before any pixel can be read.
    uint32_t swatchImage(int choice) { return SplitSwatchLabel(TextAt(swatchLabel(choice))).image; }
};

TEST_F(Records, TheDescriptorHasItsEightWords) {
    const uint32_t d = descriptor();
    // The host holds addresses in 32 bits, so a descriptor above that range could not be passed
    // on. ASSERT stops here, before words are read through a cut address.
    ASSERT_TRUE(FitsAddress(Descriptor(*data)));
    // Asking twice gives the same record: the descriptor is kept with the data and not made anew
    // per call.
    EXPECT_EQ(Descriptor(*data), Descriptor(*data));
    EXPECT_EQ(WordAt(d, 0), 7u);
    EXPECT_EQ(WordAt(d, 4), 0x4D41474Cu);
    EXPECT_EQ(TextAt(WordAt(d, 8)), "Lumitrail");
    EXPECT_EQ(TextAt(WordAt(d, 12)), "Vevudoredid Ididode");
    EXPECT_EQ(TextAt(WordAt(d, 16)), "Lumitrail developers");
    EXPECT_EQ(WordAt(d, 20), 5u);
    EXPECT_EQ(AddressList(WordAt(d, 24)).size(), 11u);
    // Eleven addresses fill bytes 0 to 43, so the zero that ends the list is at byte 44.
    EXPECT_EQ(WordAt(WordAt(d, 24), 44), 0u);
    EXPECT_EQ(WordAt(d, 28), 0u);
}

TEST_F(Records, TheElevenItemsHaveTheirWordsInOrder) {
    using Texts = std::vector<std::string>;
    // The position in this table is the item's position in the descriptor, and the ids do not rise
    // with it. The choices also have their own order: Winter stands before Spring and Ribbons
    // follows Stars, although the string table has them elsewhere.
    const struct {
        uint32_t id;
        const char* label;
        uint32_t kind, defaultValue;
        uint32_t minValue, maxValue;
        const char* format;
        Texts choices;
        // clang-format off
    } expected[] = {
        {0x804254A8, "Number of Particles:", 2, 50, 1, 300, "%ld Particles", {}},
        {0x804254A9, "Clear Interval:", 2, 15, 1, 3000, "%ld Seconds", {}},
        {0x804254AC, "Updates per Second:", 3, 0, 0, 0, nullptr, {"30", "25", "20", "15", "10"}},
        {0x804254AA, "Background Colour:", 3, 1, 0, 0, nullptr, {}},  // swatches, below
        {0x804254AD, "Fade-Time in Seconds:", 3, 1, 0, 0, nullptr,
         {"No Fade", "25", "15", "10", "5", "3", "2", "1", "0.5", "0.2", "0.1", "0.05"}},
        {0x804254B3, "Movement Speed:", 3, 2, 0, 0, nullptr,
         {"Terribly Slow", "Slower", "Slow", "Normal", "Fast", "Faster", "Incredibly Fast"}},
        {0x804254B2, "Colour Sheme:", 3, 6, 0, 0, nullptr,
         {"Monochrome", "Summer", "Autumn", "Winter", "Spring", "Night", "Random"}},
        {0x804254AF, "Shape to use:", 3, 0, 0, 0, nullptr,
         {"Circles", "Triangles", "Squares", "Hexagons", "Stars", "Ribbons", "Random per Clear", "Random per Train"}},
        {0x804254B1, "Shape size:", 3, 2, 0, 0, nullptr, {"Tiny", "Small", "Normal", "Big", "Huge", "Random Size"}},
        {0x804254B0, "Rotate Shapes (except Circles):", 1, 1, 0, 0, nullptr, {}},
        {0x804254AB, "Fill Shapes:", 3, 1, 0, 0, nullptr,
         {"No", "Yes", "Random for each Train", "Random for each Shape"}},
    };
    // clang-format on
    for (int n = 0; n < 11; ++n) {
        const auto& e = expected[n];
        const uint32_t record = item(n);
        SCOPED_TRACE(e.label);
        EXPECT_EQ(WordAt(record, 0), e.id);
        EXPECT_EQ(TextAt(WordAt(record, 4)), e.label);
        EXPECT_EQ(WordAt(record, 8), e.kind);
        EXPECT_EQ(WordAt(record, 12), e.defaultValue);
        // The words from byte 16 on depend on the kind. An integer item has its range, a 1, its
        // format text and a closing zero there, while a choice item has a list address at byte 16,
        // so the kind must be known before that word is read.
        if (e.kind == PrefKindInteger) {
            EXPECT_EQ(WordAt(record, 16), e.minValue);
            EXPECT_EQ(WordAt(record, 20), e.maxValue);
            EXPECT_EQ(WordAt(record, 24), 1u);
            EXPECT_EQ(TextAt(WordAt(record, 28)), e.format);
            EXPECT_EQ(WordAt(record, 32), 0u);
        }
        // An empty list here means that the choices are not compared, which is the case for the
        // background colour, whose labels hold images and have a test of their own.
        if (e.kind == PrefKindChoice && !e.choices.empty()) {
            EXPECT_EQ(TextList(WordAt(record, 16)), e.choices);
            // The list ends in a zero word right after its last entry: five choices take bytes 0
            // to 19, and the zero is at byte 20.
            EXPECT_EQ(WordAt(WordAt(record, 16), uint32_t(4 * e.choices.size())), 0u);
        }
    }
}

TEST_F(Records, TheBackgroundChoicesAre34SwatchLabels) {
    const std::vector<uint32_t> labels = AddressList(WordAt(item(3), 16));
    ASSERT_EQ(labels.size(), 34u);  // Random Colour, Black .. Maroon; no Crimson
    for (int i = 0; i < 34; ++i) {
        const std::string label = TextAt(labels[size_t(i)]);
        const SwatchLabelParts parts = SplitSwatchLabel(label);
        ASSERT_TRUE(parts.wellFormed) << label;
        // The names are consecutive string ids starting at 7: choice 0 is id 7, Random Colour, and
        // choice 33 is id 40, Maroon. Inserting a string among the colours would shift every later
        // swatch name.
        EXPECT_EQ(parts.name, kEnglish[7 + i]);
        EXPECT_EQ(WordAt(parts.image, 0), 17u);
        EXPECT_EQ(WordAt(parts.image, 4), 10u);
        // The pixels start at byte 16, one word each, 17 * 10 = 170 of them, so the last is at
        // byte 692. The top byte is the alpha, and every pixel must be opaque.
        for (uint32_t p = 0; p < 170; ++p) EXPECT_EQ(WordAt(parts.image, 16 + 4 * p) >> 24, 0xFFu) << i;
    }
}

TEST_F(Records, SwatchesAreFramedColourBlocks) {
    // Columns run from 0 to 16 and rows from 0 to 9. The frame is one pixel thick, which leaves 15
    // by 8 pixels inside.
    const auto edge = [](uint32_t x, uint32_t y) { return y == 0 || y == 9 || x == 0 || x == 16; };
    // Of these four, White alone has a black frame, since a white one would not show against it.
    // Ivory keeps the white frame although it is nearly white itself.
    const struct {
        int choice;
        uint32_t frame, inside;
    } solids[] = {{1, 0xFFFFFFFF, 0xFF000000},
                  {2, 0xFF000000, 0xFFFFFFFF},
                  {3, 0xFFFFFFFF, 0xFFFFFFF0},
                  {33, 0xFFFFFFFF, 0xFF800000}};
    for (const auto& s : solids) {
        const uint32_t image = swatchImage(s.choice);
        for (uint32_t y = 0; y < 10; ++y)
            for (uint32_t x = 0; x < 17; ++x) {
                EXPECT_EQ(SwatchPixelAt(image, x, y), edge(x, y) ? s.frame : s.inside)
                    << s.choice << " " << x << "," << y;
            }
    }
    // Random Colour: a stripe per row inside a black frame
    const uint32_t stripes[] = {0xFF808080, 0xFF084C9E, 0xFF00FFFF, 0xFF228B22,
                                0xFFBFFF00, 0xFFFF7F50, 0xFFFF77FF, 0xFFB57EDC};
    const uint32_t image = swatchImage(0);
    // The eight inner rows, 1 to 8, take stripes 0 to 7. Row 0 counts as edge, so y - 1 is never
    // evaluated for it and cannot wrap round.
    for (uint32_t y = 0; y < 10; ++y)
        for (uint32_t x = 0; x < 17; ++x)
            EXPECT_EQ(SwatchPixelAt(image, x, y), edge(x, y) ? 0xFF000000u : stripes[y - 1]) << x << "," << y;
}

TEST_F(Records, StringsAreTheEnglishTextsInExchangeMemory) {
    for (int32_t id = 0; id < 84; ++id) {
        const char* text = GetLocalizedString(*data, id, nullptr);
        EXPECT_STREQ(text, kEnglish[id]) << id;
        EXPECT_TRUE(FitsAddress(text));
    }
    // The failure reports continue the numbering: id 84 is entry 0 and id 90 is entry 6, which
    // makes 91 the first id without a text.
    for (int32_t id = 84; id < 91; ++id) EXPECT_STREQ(GetLocalizedString(*data, id, nullptr), kFailureEnglish[id - 84]);
    const char* fallback = "fallback";
    // EXPECT_EQ on two char pointers compares the addresses, not the letters. A given fallback
    // wins over the built-in English text even for a valid id; the built-in text is for callers
    // that pass null.
    EXPECT_EQ(GetLocalizedString(*data, 7, fallback), fallback);  // no catalog: the fallback itself
    EXPECT_EQ(GetLocalizedString(*data, 91, fallback), fallback);
    // An id out of range with no fallback gives an empty string and not null, so a caller can
    // print the result unchecked.
    EXPECT_STREQ(GetLocalizedString(*data, -1, nullptr), "");
}

TEST_F(Records, TheOpenFailureTextIsBounded) {
    char text[256];
    FormatOpenFailure(*data, text, sizeof text, "tinygl.library", 0);
    EXPECT_STREQ(text, "Could not open tinygl.library v0");
    // A size of 10 leaves room for nine characters and the terminator, and "Could not" is exactly
    // nine.
    FormatOpenFailure(*data, text, 10, "tinygl.library", 0);
    EXPECT_STREQ(text, "Could not");
    const std::string longName(500, 'x');
    FormatOpenFailure(*data, text, sizeof text, longName.c_str(), 37);
    // The buffer would hold 255 characters, but the text has a limit of its own at 200 bytes,
    // whatever the size passed in.
    EXPECT_EQ(std::strlen(text), 200u);
    // a cut never splits a character: "Could not open " and two-byte letters
    std::string letters;
    for (int i = 0; i < 150; ++i) letters += "\xC3\xB6";
    FormatOpenFailure(*data, text, sizeof text, letters.c_str(), 0);
    // The opening words take 15 bytes, which leaves 185 of the 200. That is 92 whole letters, or
    // 184 bytes; the odd byte stays unused, so the length is 15 + 184 = 199.
    EXPECT_EQ(std::strlen(text), 199u);
    EXPECT_EQ(std::string(text), "Could not open " + letters.substr(0, 184));
    // Sixteen usable bytes leave one after the opening words, too few for a two-byte letter, so it
    // is dropped whole. One byte more, in the next call, lets exactly one letter in.
    FormatOpenFailure(*data, text, 17, letters.c_str(), 0);
    EXPECT_STREQ(text, "Could not open ");
    FormatOpenFailure(*data, text, 18, letters.c_str(), 0);
    EXPECT_STREQ(text, "Could not open \xC3\xB6");
    FormatOpenFailure(*data, nullptr, 0, "x", 1);  // ignored
}

TEST(Strings, WithoutLocaleLibraryTheyAreEnglish) {
    // A German setting makes the test meaningful: English must come from the missing library and
    // not from an English environment.
    ScopedLanguage language("de_DE.UTF-8");
    sys::System system{Virtual()};
    // The library has to be withheld before OpenStringCatalog runs, as that is the call that looks
    // for it.
    system.Withhold("locale.library");
    ExecBase* exec = system.exec();
    void* pool = exec->CreatePool(MEMF_PUBLIC | MEMF_CLEAR, 4096, 256);
    auto* data = static_cast<PrefsData*>(exec->AllocVec(sizeof(PrefsData), MEMF_PUBLIC | MEMF_CLEAR));
    OpenStringCatalog(*data, exec);
    EXPECT_EQ(data->locale, nullptr);
    ASSERT_TRUE(BuildPrefs(*data, exec, pool));
    EXPECT_STREQ(GetLocalizedString(*data, 7, nullptr), "Random Colour");
    EXPECT_STREQ(GetLocalizedString(*data, 0, nullptr), "Vevudoredid Ididode");
    ReleasePrefs(*data, exec, pool);
    CloseStringCatalog(*data, exec);
    CloseStringCatalog(*data, exec);  // nothing left to close
    exec->FreeVec(data);
    exec->DeletePool(pool);
    EXPECT_TRUE(system.ledger().empty()) << system.ledger().summary();
}

TEST(Build, AFailedAllocationGivesBackWhatWasMade) {
    ScopedLanguage language("C");
    sys::System system{Virtual()};
    ExecBase* exec = system.exec();
    sys::Ledger& ledger = system.ledger();
    bool built = false;
    uint64_t n = 1;
    // Each round refuses one later acquisition, on fresh data and a fresh pool, until a build gets
    // through. The limit of 1000 ends the loop should no build ever succeed.
    for (; !built && n < 1000; ++n) {
        void* pool = exec->CreatePool(MEMF_PUBLIC | MEMF_CLEAR, 4096, 256);
        auto* data = static_cast<PrefsData*>(exec->AllocVec(sizeof(PrefsData), MEMF_PUBLIC | MEMF_CLEAR));
        OpenStringCatalog(*data, exec);
        const std::string before = ledger.summary();
        // Armed after the pool, the data and the catalog are there, so that n counts the
        // acquisitions of BuildPrefs alone.
        ledger.FailNth(n);
        built = BuildPrefs(*data, exec, pool);
        // In the round that succeeds, the fault was never reached and is still armed. Clearing it
        // keeps it from striking a later acquisition.
        ledger.ClearFaults();
        if (!built) {
            // Compared before ReleasePrefs is called: a failed build must undo its own work, not
            // leave it to the caller. ReleasePrefs then runs on the failed data too and must find
            // nothing to do.
            EXPECT_EQ(ledger.summary(), before) << n;
            EXPECT_EQ(data->backgroundLabels, nullptr) << n;
        }
        ReleasePrefs(*data, exec, pool);
        CloseStringCatalog(*data, exec);
        exec->FreeVec(data);
        exec->DeletePool(pool);
        EXPECT_TRUE(ledger.empty()) << n << ": " << ledger.summary();
    }
    EXPECT_TRUE(built);
    // The loop adds one to n after the successful round as well. If round 70 succeeds, n ends at
    // 71, and 71 - 2 = 69 rounds failed, which is 1 + 2 * 34.
    EXPECT_EQ(n - 2, 1u + 2 * 34) << "failed allocations: the label array, and an image and a text per label";
}

// Each task that opens the module has its own descriptor; Describe gives the same one
// every time.
TEST(RecordsPerTask, TwoTasksHaveTwoDescriptors) {
    ScopedLanguage language("C");
    sys::System system{Virtual()};
    Library* pub = InitModule(system.exec(), 1);
    ASSERT_NE(pub, nullptr);
    // Each thread writes its own entry, and the entries are read after the joins, so they need no
    // lock. An open that fails leaves its zero, which the checks after the joins catch.
    uint32_t descriptors[2] = {};
    bool stable[2] = {};
    // Not std::latch: mingw-w64's (libstdc++ 12's waits without a futex) now and then
    // misses the wake-up and hangs the test under wine.
    std::mutex mutex;
    std::condition_variable changed;
    int open = 0;
    const auto task = [&](int i) {
        Library* base = system.exec()->OpenLibrary(kModuleFileName, 0);
        if (base) {
            ModuleDescriptor* d = BlankerVectorsOf(base)->Describe(base);
            descriptors[i] = AddressOf(d);
            stable[i] = BlankerVectorsOf(base)->Describe(base) == d;
            EXPECT_EQ(WordAt(descriptors[i], 4), 0x4D41474Cu);
            // Read from the inside out: byte 24 gives the item array, its first word gives item 0,
            // and byte 4 of that item gives the label's address.
            EXPECT_EQ(TextAt(WordAt(WordAt(WordAt(descriptors[i], 24)), 4)), "Number of Particles:");
        }
        {  // both are open at once
            // A task whose open failed passes through here as well; if it did not, the other would
            // wait for ever. The second to arrive finds the count at 2 and does not wait. Since
            // neither closes before both have opened, different addresses mean two live
            // descriptors and not one freed and used again.
            std::unique_lock<std::mutex> lock(mutex);
            ++open;
            changed.notify_all();
            changed.wait(lock, [&] { return open == 2; });
        }
        system.exec()->CloseLibrary(base);
    };
    std::thread first(task, 0), second(task, 1);
    first.join();
    second.join();
    EXPECT_TRUE(stable[0] && stable[1]);
    ASSERT_NE(descriptors[0], 0u);
    ASSERT_NE(descriptors[1], 0u);
    EXPECT_NE(descriptors[0], descriptors[1]);
    // The module can be unloaded only now, when both tasks have closed it and ended.
    EXPECT_TRUE(system.UnloadLibrary(pub));
    EXPECT_TRUE(system.ledger().empty()) << system.ledger().summary();
}

}  // namespace
