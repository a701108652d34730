// Where the program looks for its module and catalogs, tried on installs laid out in a
// scratch folder from this build's program and module: an install finds its own
// files relative to the executable, and every failure names each place looked in, in
// order, and exits 1.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixture/scratch.h"

namespace {

namespace fs = std::filesystem;

// Whether `texts` appear in `out` in this order.
bool InOrder(const std::string& out, const std::vector<std::string>& texts) {
    size_t at = 0;
    for (const std::string& text : texts) {
        at = out.find(text, at);
        if (at == std::string::npos) return false;
        at += text.size();
    }
    return true;
}

struct Layout {
    const char* name;
    bool module;       // the module in the install's module folder
    bool foreignFile;  // ... or a file there that is not a module
    bool catalogs;     // the install's catalog folder
    bool pathModule;   // a module (with catalogs) in the folder LUMITRAIL_MODULE_PATH names
    const char* arguments;
    int status;
    std::vector<std::string> expected;  // in order; <root> is the scratch folder
};

// clang-format off
const Layout kLayouts[] = {
    {"Installed", true, false, true, false, "info", 0, {"file:        <root>/lib/lumitrail/Lumitrail.btd"}},
    {"InstalledSpeaksGerman", true, false, true, false, "prefs", 0, {"Anzahl der Partikel:"}},
    {"NoModule", false, false, true, false, "info", 1,
     {"<root>/path/Lumitrail.btd: not there", "<root>/lib/lumitrail/Lumitrail.btd: not there",
      "LUMITRAIL_MODULE_PATH"}},
    {"ForeignFile", false, true, true, false, "prefs", 1,
     {"<root>/path/Lumitrail.btd: not there", "<root>/lib/lumitrail/Lumitrail.btd: not a loadable library"}},
    {"NoCatalogFolder", true, false, false, false, "info", 1,
     {"no catalog folder", "<root>/lib/lumitrail/catalogs", "<root>/share/lumitrail/catalogs"}},
    {"ModulePathFirst", true, false, true, true, "info", 0, {"file:        <root>/path/Lumitrail.btd"}},
};
// clang-format on

void PrintTo(const Layout& layout, std::ostream* out) { *out << layout.name; }

std::string Expand(std::string text, const std::string& root) {
    const size_t at = text.find("<root>");
    return at == std::string::npos ? text : text.replace(at, 6, root);
}

class ProgramFolders : public testing::TestWithParam<Layout> {
protected:
    ScratchFolder scratch;
    fs::path bin = scratch.path / "bin";
    fs::path modules = (bin / LUMITRAIL_MODULES_FROM_BIN).lexically_normal();
    fs::path catalogs = (bin / LUMITRAIL_DATA_FROM_BIN / "catalogs").lexically_normal();

    void SetUp() override {
        fs::create_directories(bin);
        fs::copy_file(LUMITRAIL, bin / "lumitrail");
        fs::create_directories(modules);
        fs::create_directories(catalogs.parent_path());
    }
    CommandRun Lumitrail(const std::string& arguments, const std::string& modulePath) {
        return RunCommand(
            "cd " + scratch.path.string() + " && env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=de_DE.UTF-8" +
            " LUMITRAIL_MODULE_PATH=" + modulePath + " " + (bin / "lumitrail").string() + " " + arguments + " 2>&1");
    }
};

TEST_P(ProgramFolders, LooksOnlyWhereItIsTold) {
    const Layout& layout = GetParam();
    if (layout.module) fs::copy_file(LUMITRAIL_MODULE_FILE, modules / "Lumitrail.btd");
    if (layout.foreignFile) scratch.Write(fs::relative(modules / "Lumitrail.btd", scratch.path), {'n', 'o', 't', '\n'});
    if (layout.catalogs) fs::copy(LUMITRAIL_BUILD_CATALOGS, catalogs, fs::copy_options::recursive);
    if (layout.pathModule) {
        fs::create_directories(scratch.path / "path");
        fs::copy_file(LUMITRAIL_MODULE_FILE, scratch.path / "path/Lumitrail.btd");
        fs::create_directories(scratch.path / "path/catalogs");
    }
    // A module in the current folder is never looked at.
    fs::copy_file(LUMITRAIL_MODULE_FILE, scratch.path / "Lumitrail.btd");
    const CommandRun run = Lumitrail(layout.arguments, (scratch.path / "path").string());
    EXPECT_EQ(run.status, layout.status) << run.out;
    std::vector<std::string> expected;
    for (const std::string& text : layout.expected) expected.push_back(Expand(text, scratch.path.string()));
    EXPECT_TRUE(InOrder(run.out, expected)) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Layouts, ProgramFolders, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

TEST_F(ProgramFolders, SaysWhichFolderItCannotRead) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    fs::copy(LUMITRAIL_BUILD_CATALOGS, catalogs, fs::copy_options::recursive);
    const fs::path locked = scratch.path / "locked";
    fs::create_directories(locked);
    fs::copy_file(LUMITRAIL_MODULE_FILE, locked / "Lumitrail.btd");
    chmod(locked.c_str(), 0);
    const CommandRun run = Lumitrail("info", locked.string());
    chmod(locked.c_str(), 0700);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(InOrder(run.out, {(locked / "Lumitrail.btd").string() + ": Permission denied",
                                  (modules / "Lumitrail.btd").string() + ": not there"}))
        << run.out;
}

}  // namespace
