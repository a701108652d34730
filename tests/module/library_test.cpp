/*
 * Opens, closes and expunges the module and checks its bases, counts and identity answers.
 * InitModule makes one public base, and an open through exec hands out a base belonging to the
 * calling task, while the public base counts the opens of all tasks. Tests that use Harness start
 * with one open already made; those that need the first open to fail, or no GL library, build the
 * system themselves. Whoever closes a base by hand must null the harness's pointer, or its
 * destructor would close it again.
 */
#include <gtest/gtest.h>

#include <thread>

#include "tests/fixture/module_system.h"

namespace {

ModuleDescriptor* Describe(Library* base) { return BlankerVectorsOf(base)->Describe(base); }

// The count is kept on the public base: the harness's open makes 1, the second makes 2, although
// both return the same pointer. The pool lives until the count for this task has dropped to none.
TEST(ModuleLibrary, TwoOpensFromOneTaskShareTheBaseAndCleanUpOnce) {
    Harness h;
    sys::Ledger& ledger = h.system.ledger();
    ModuleDescriptor* descriptor = Describe(h.base);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(Describe(h.base), descriptor);

    Library* again = h.exec()->OpenLibrary(kModuleFileName, 0);
    EXPECT_EQ(again, h.base);
    EXPECT_EQ(h.publicBase->openCnt, 2);
    std::string whileOpen = ledger.summary();
    h.exec()->CloseLibrary(again);
    EXPECT_EQ(h.publicBase->openCnt, 1);
    EXPECT_EQ(Describe(h.base), descriptor);  // still set up: nothing was cleaned
    EXPECT_EQ(ledger.live(sys::Resource::Pool), 1);

    h.exec()->CloseLibrary(h.base);
    h.base = nullptr;
    EXPECT_EQ(h.publicBase->openCnt, 0);
    EXPECT_EQ(ledger.live(sys::Resource::Pool), 0);
    EXPECT_EQ(ledger.live(sys::Resource::Library), 1);  // only the public base's utility.library
}

TEST(ModuleLibrary, EachTaskGetsItsOwnBaseAndDescriptor) {
    Harness h;
    Library* other = nullptr;
    ModuleDescriptor* otherDescriptor = nullptr;
    // A thread stands for a second task. It closes its base itself, on the thread that opened it,
    // after checking that both opens are counted.
    std::thread task([&] {
        other = h.exec()->OpenLibrary(kModuleFileName, 0);
        if (other) otherDescriptor = Describe(other);
        EXPECT_EQ(h.publicBase->openCnt, 2);
        h.exec()->CloseLibrary(other);
    });
    task.join();
    ASSERT_NE(other, nullptr);
    // The other base is closed by now, so only the pointer values are compared, nothing is read
    // through them.
    EXPECT_NE(other, h.base);
    EXPECT_NE(otherDescriptor, Describe(h.base));
    EXPECT_EQ(h.publicBase->openCnt, 1);
}

TEST(ModuleLibrary, AFailedFirstOpenGivesEverythingBack) {
    const char* libraries[] = {"dos.library", "intuition.library", "graphics.library", "mathieeedoubbas.library",
                               "mathieeedoubtrans.library"};
    // Runs parallel to the names above: entry i is the version that library i must at least have.
    const uint16_t required[] = {50, 50, 50, 37, 37};
    for (int i = 0; i < 5; ++i) {
        // Each library fails in two ways, by being absent and by being one version too old, such
        // as dos.library 49 where 50 is needed.
        for (bool withhold : {true, false}) {
            sys::System system(VirtualAt({17000, 600, 0}));
            Library* pub = InitModule(system.exec(), 1);
            ASSERT_NE(pub, nullptr);
            // Taken after InitModule, so what the public base holds is expected to remain after
            // the failed open.
            std::string before = system.ledger().summary();
            if (withhold) system.Withhold(libraries[i]);
            else system.SetLibraryVersion(libraries[i], uint16_t(required[i] - 1));
            EXPECT_EQ(system.exec()->OpenLibrary(kModuleFileName, 0), nullptr) << libraries[i];
            EXPECT_EQ(pub->openCnt, 0);
            EXPECT_EQ(system.ledger().summary(), before) << libraries[i];
            EXPECT_TRUE(system.UnloadLibrary(pub));
            EXPECT_TRUE(system.ledger().empty()) << system.ledger().summary();
        }
    }
}

// No GL is given to this system. The open succeeds all the same and leaves a null gl pointer in
// the task's data.
TEST(ModuleLibrary, WithoutTheGLLibraryTheOpenStillWorks) {
    sys::System system(VirtualAt({17000, 600, 0}));
    Library* pub = InitModule(system.exec(), 1);
    Library* base = system.exec()->OpenLibrary(kModuleFileName, 0);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(static_cast<ModuleBase*>(base)->data->gl, nullptr);
    system.exec()->CloseLibrary(base);
    system.UnloadLibrary(pub);
    EXPECT_TRUE(system.ledger().empty());
}

TEST(ModuleLibrary, ExpungeWhileOpenWaitsForTheLastClose) {
    Harness h;
    // An unload with an open outstanding is refused but remembered in LIBF_DELEXP, and the last
    // close then carries it out.
    EXPECT_FALSE(h.system.UnloadLibrary(h.publicBase));
    EXPECT_TRUE(h.publicBase->flags & LIBF_DELEXP);
    h.exec()->CloseLibrary(h.base);  // the last close expunges
    h.base = nullptr;
    // The public base went with the last close, so the destructor must not unload it a second
    // time.
    h.publicBase = nullptr;
    EXPECT_TRUE(h.system.ledger().empty()) << h.system.ledger().summary();
    EXPECT_EQ(h.exec()->OpenLibrary(kModuleFileName, 0), nullptr);
}

TEST(ModuleLibrary, RefusesAnOldExecAndAMissingUtility) {
    {
        // A system of its own, so that the old exec does not mix with the old utility.library
        // tested after it.
        sys::System system;
        system.exec()->version = 38;
        EXPECT_EQ(InitModule(system.exec(), 1), nullptr);
        EXPECT_TRUE(system.ledger().empty());
    }
    sys::System system;
    system.SetLibraryVersion("utility.library", 38);
    EXPECT_EQ(InitModule(system.exec(), 1), nullptr);
    EXPECT_TRUE(system.ledger().empty());
}

TEST(ModuleLibrary, AnswersIdentityOnEveryBase) {
    Harness h;
    // Only the public base carries LIBF_QUERYINFO; the base of a task has the other two flags.
    EXPECT_EQ(h.publicBase->flags, LIBF_CHANGED | LIBF_SUMUSED | LIBF_QUERYINFO);
    EXPECT_EQ(h.base->flags, LIBF_CHANGED | LIBF_SUMUSED);
    EXPECT_STREQ(h.base->name, "Lumitrail.btd");
    EXPECT_EQ(h.base->version, 3);
    EXPECT_EQ(h.base->revision, 606);
    // rfind with position 0 tests for a prefix, so the string may go on after the date.
    EXPECT_EQ(std::string(h.base->idString).rfind("$VER: Lumitrail 3.606 (18.03.22)", 0), 0u);
    // A row with text expects the answer to be the address of a string; a row without expects the
    // number itself.
    const struct {
        uint32_t tag;
        uint32_t number;
        const char* text;
    } cases[] = {
        {0x8100100a, 1, nullptr},
        {0x8100100e, 1, nullptr},
        {0x8100100f, 160, nullptr},
        {0x81001010, 4000, nullptr},
        {0x81001000, 0, "Lumitrail"},
        {0x81001001, 0, h.base->idString},
        {0x81001004, 0, "Lumitrail developers"},
        {0x81001002, 0, "Blanker"},
    };
    for (Library* base : {h.publicBase, h.base}) {
        for (const auto& c : cases) {
            be32 value;
            // A value that no row expects, so an answer that was not written would be noticed.
            value = 0xDEADBEEF;
            EXPECT_EQ(base->vectors->QueryIdentity(base, c.tag, &value), kTrue);
            if (c.text) EXPECT_STREQ(AtAddress<char>(value), c.text);
            else EXPECT_EQ(value.get(), c.number);
        }
        be32 untouched;
        untouched = 0x12345678;
        // An unknown tag is answered with kFalse and must leave the caller's storage alone.
        EXPECT_EQ(base->vectors->QueryIdentity(base, 0x81001003, &untouched), kFalse);
        EXPECT_EQ(untouched.get(), 0x12345678u);
    }
}

}  // namespace
