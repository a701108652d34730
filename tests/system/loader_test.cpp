/*
 * Loads variants of a small library file through sys::System and checks the error text, the open
 * counts and, by asking the dynamic loader, whether the file is still mapped. Failed loads are a
 * table of cases that must leave nothing mapped; the good file is followed through opening,
 * delayed expunge and last close.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>
#include <string>

#include "system/system.h"
#include "tests/fixture/scratch.h"

namespace {

std::string Fixture(const std::string& file) { return std::string(FIXTURE_DIR) + "/" + file; }

// Whether the file is mapped in this process at all.
bool IsLoaded(const std::string& path) {
    // RTLD_NOLOAD finds the file only if it is already mapped. The handle counts as a reference,
    // so it is dropped at once; otherwise asking would keep the file loaded.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

struct LoadFailure {
    const char* name;
    std::string path;
    std::string message;  // after "<path>: "
};

class LoadFailures : public ::testing::TestWithParam<LoadFailure> {};

TEST_P(LoadFailures, GiveOneLineNamingTheFile) {
    const LoadFailure& c = GetParam();
    sys::System system;
    std::string error;
    EXPECT_EQ(system.LoadLibraryFile(c.path, &error), nullptr);
    // The 2 is for ": ". Only the start is compared, since some messages go on with the loader's
    // own reason.
    EXPECT_EQ(error.substr(0, c.path.size() + 2 + c.message.size()), c.path + ": " + c.message);
    EXPECT_EQ(error.find('\n'), std::string::npos);
    // Holds also for failures found after mapping, such as a wrong name or a refusing Init.
    EXPECT_FALSE(IsLoaded(c.path));
}

std::string TextFile() {
    // A folder per process (ctest runs the tests of this file in parallel processes),
    // removed when the process ends.
    static const ScratchFolder folder;
    std::string path = (folder.path / "text.library").string();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // its path is returned.
    std::ofstream(path) << "This is a text file, long enough to be taken for an object file header.\n";
    return path;
}

INSTANTIATE_TEST_SUITE_P(
    Files, LoadFailures,
    ::testing::Values(LoadFailure{"Text", TextFile(), "not a loadable library ("},
                      LoadFailure{"Missing", Fixture("missing.library"), "not a loadable library ("},
                      LoadFailure{"NoResident", Fixture("noresident.library"), "no resident description"},
                      LoadFailure{"WrongName", Fixture("wrongname.library"),
                                  "resident is named \"Other.library\", not \"wrongname.library\""},
                      LoadFailure{"InitFails", Fixture("initfails.library"), "initialisation failed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Loader, TextFileReasonIsTheLoadersOwn) {
    sys::System system;
    std::string error;
    std::string path = TextFile();
    system.LoadLibraryFile(path, &error);
    EXPECT_EQ(error, path + ": not a loadable library (invalid ELF header)");
}

class Loaded : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(system.ledger().empty()) << system.ledger().summary(); }

    sys::System system;
    ExecBase* exec = system.exec();
    std::string path = Fixture("fixture.library");
};

TEST_F(Loaded, OpenersGetTheirOwnBaseAndTheLastCloseUnloadsAfterADelayedExpunge) {
    std::string error;
    Library* base = system.LoadLibraryFile(path, &error);
    ASSERT_NE(base, nullptr) << error;
    EXPECT_STREQ(base->name, "fixture.library");
    EXPECT_TRUE(IsLoaded(path));

    Library* opener = exec->OpenLibrary("fixture.library", 7);  // Init added it to the list
    ASSERT_NE(opener, nullptr);
    EXPECT_NE(opener, base);
    // Open counts on the public base before copying it.
    EXPECT_EQ(base->openCnt, 1);
    EXPECT_EQ(exec->OpenLibrary("fixture.library", 8), nullptr);
    EXPECT_EQ(system.ledger().live(sys::Resource::Library), 1);

    // Expunge sees openCnt 1, sets LIBF_DELEXP and returns 0. The close below brings the count to
    // 0, finds the flag and expunges for real.
    EXPECT_FALSE(system.UnloadLibrary(base));  // still open: the library delays it
    EXPECT_TRUE(IsLoaded(path));
    exec->CloseLibrary(opener);
    EXPECT_FALSE(IsLoaded(path));
    // Version 0 would accept any version, so null means the name has left the list.
    EXPECT_EQ(exec->OpenLibrary("fixture.library", 0), nullptr);
}

TEST_F(Loaded, UnloadOfAnIdleLibraryUnloadsTheFile) {
    Library* base = system.LoadLibraryFile(path, nullptr);
    ASSERT_NE(base, nullptr);
    EXPECT_TRUE(system.UnloadLibrary(base));
    EXPECT_FALSE(IsLoaded(path));
    // base pointed into the file now unmapped, so it can only be compared, not read.
    EXPECT_FALSE(system.UnloadLibrary(base));  // gone already
    EXPECT_FALSE(system.UnloadLibrary(exec));  // never loaded
}

}  // namespace
