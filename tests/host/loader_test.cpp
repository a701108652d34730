// Where the program looks for its module and catalogs, tried on installs laid out in a
// scratch folder from this build's program and module: an install finds its own
// files relative to the executable, and every failure names each place looked in, in
// order, and exits 1.
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fixture/scratch.h"

namespace {

namespace fs = std::filesystem;

// Whether `texts` appear in `out` in this order.
bool InOrder(const std::string& out, const std::vector<std::string>& texts) {
    // The search resumes where the last match ended, so a text listed twice must appear twice, and
    // an empty list passes.
    size_t at = 0;
    for (const std::string& text : texts) {
        at = out.find(text, at);
        if (at == std::string::npos) return false;
        at += text.size();
    }
    return true;
}

// One install to lay out and what the program must say of it. The flags are independent of one
// another, but module and foreignFile write the same file name, so a row sets at most one of them.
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

// Only the first <root> is replaced, 6 being its length, and a text without one comes back
// unchanged. With the root /tmp/x, "<root>/path/Lumitrail.btd: not there" becomes
// "/tmp/x/path/Lumitrail.btd: not there".
std::string Expand(std::string text, const std::string& root) {
    const size_t at = text.find("<root>");
    return at == std::string::npos ? text : text.replace(at, 6, root);
}

// A scratch install with its own copy of the program in bin. The members depend on each other in
// the order they are declared: scratch must exist before bin, and bin before the two folders
// derived from it.
class ProgramFolders : public testing::TestWithParam<Layout> {
protected:
    ScratchFolder scratch;
    fs::path bin = scratch.path / "bin";
    // Normalized as text, which works before the folder exists. The program's messages are
    // compared with paths such as <root>/lib/lumitrail, which have no step through bin and back.
    fs::path modules = (bin / LUMITRAIL_MODULES_FROM_BIN).lexically_normal();
    fs::path catalogs = (bin / LUMITRAIL_DATA_FROM_BIN / "catalogs").lexically_normal();

    // The program is copied, not linked, because /proc/self/exe would resolve a link to the
    // build's folder. Of the catalog folder only the parent is made: the tests that want catalogs
    // let fs::copy create it, and NoCatalogFolder needs it absent.
    void SetUp() override {
        fs::create_directories(bin);
        fs::copy_file(LUMITRAIL, bin / "lumitrail");
        fs::create_directories(modules);
        fs::create_directories(catalogs.parent_path());
    }
    // LC_ALL, LC_MESSAGES and LANGUAGE would each override LANG, so they are unset to let the
    // German locale decide whatever the tester's environment. The run starts in the scratch folder
    // and its two output streams are joined. The shell splits the whole line, so neither the paths
    // nor modulePath may hold spaces.
    CommandRun Lumitrail(const std::string& arguments, const std::string& modulePath) {
        return RunCommand(
            "cd " + scratch.path.string() + " && env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=de_DE.UTF-8" +
            " LUMITRAIL_MODULE_PATH=" + modulePath + " " + (bin / "lumitrail").string() + " " + arguments + " 2>&1");
    }
};

// LUMITRAIL_MODULE_PATH names <root>/path in each row, though the folder exists only with
// pathModule. That is why NoModule and ForeignFile expect "path/Lumitrail.btd: not there" before
// the install's own folder is mentioned.
TEST_P(ProgramFolders, LooksOnlyWhereItIsTold) {
    const Layout& layout = GetParam();
    if (layout.module) fs::copy_file(LUMITRAIL_MODULE_FILE, modules / "Lumitrail.btd");
    // Write takes a path relative to the scratch folder, hence the conversion. The file has the
    // module's name but holds only four bytes of text.
    if (layout.foreignFile) scratch.Write(fs::relative(modules / "Lumitrail.btd", scratch.path), {'n', 'o', 't', '\n'});
    if (layout.catalogs) fs::copy(LUMITRAIL_BUILD_CATALOGS, catalogs, fs::copy_options::recursive);
    // ModulePathFirst has a complete install as well, so finding this copy shows which place wins.
    // An empty catalogs folder beside the module is enough for info.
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
    // The root is known only once the fixture exists, so the table's texts are expanded here.
    for (const std::string& text : layout.expected) expected.push_back(Expand(text, scratch.path.string()));
    EXPECT_TRUE(InOrder(run.out, expected)) << run.out;
}

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Layouts, ProgramFolders, testing::ValuesIn(kLayouts),
                         [](const testing::TestParamInfo<Layout>& info) { return std::string(info.param.name); });

// A folder that cannot be entered must be reported with the system's reason, not as a missing
// file, and the search must still go on to the install's folder, which has catalogs but no module.
TEST_F(ProgramFolders, SaysWhichFolderItCannotRead) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    fs::copy(LUMITRAIL_BUILD_CATALOGS, catalogs, fs::copy_options::recursive);
    const fs::path locked = scratch.path / "locked";
    fs::create_directories(locked);
    fs::copy_file(LUMITRAIL_MODULE_FILE, locked / "Lumitrail.btd");
    // Mode 0 takes away the right to search the folder, so even looking up the file inside fails
    // with "Permission denied".
    chmod(locked.c_str(), 0);
    const CommandRun run = Lumitrail("info", locked.string());
    // Given back before any check, since the scratch folder's clean-up could not empty a folder it
    // may not enter.
    chmod(locked.c_str(), 0700);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_TRUE(InOrder(run.out, {(locked / "Lumitrail.btd").string() + ": Permission denied",
                                  (modules / "Lumitrail.btd").string() + ": not there"}))
        << run.out;
}

// Without /proc the program cannot find its own folder. A module where the install's
// would be, seen from the current folder, is not loaded then; LUMITRAIL_MODULE_PATH
// still is.
TEST_F(ProgramFolders, WithoutProcNoFolderIsMadeUp) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizers' runtime reads /proc itself";
#endif
    // A trial run: a new mount namespace needs a privilege that many users and containers lack.
    if (RunCommand("unshare -m true 2>/dev/null").status != 0) GTEST_SKIP() << "no mount namespace for this user";
    fs::copy_file(LUMITRAIL_MODULE_FILE, modules / "Lumitrail.btd");
    fs::copy(LUMITRAIL_BUILD_CATALOGS, catalogs, fs::copy_options::recursive);
    fs::create_directories(scratch.path / "path/catalogs");
    fs::copy_file(LUMITRAIL_MODULE_FILE, scratch.path / "path/Lumitrail.btd");
    // The argument is a command prefix, either an env call or a variable assignment, which sets
    // the environment that the program inherits. The empty tmpfs hides /proc in the new namespace
    // only, so the rest of the machine keeps its own. Starting in bin puts the install's module
    // within reach of a path relative to the current folder.
    const auto withoutProc = [&](const std::string& modulePath) {
        return RunCommand("cd " + bin.string() + " && " + modulePath +
                          " unshare -m sh -c 'mount -t tmpfs none /proc && exec ./lumitrail info' 2>&1");
    };
    const CommandRun planted = withoutProc("env -u LUMITRAIL_MODULE_PATH");
    EXPECT_EQ(planted.status, 1) << planted.out;
    // The whole output is compared, so a further line or a made-up folder would fail the test.
    EXPECT_EQ(planted.out,
              "lumitrail: the module Lumitrail.btd was not found: the program's own folder could not be found "
              "(/proc/self/exe: No such file or directory) and LUMITRAIL_MODULE_PATH names no folder\n");
    const CommandRun chosen = withoutProc("LUMITRAIL_MODULE_PATH=" + (scratch.path / "path").string());
    EXPECT_EQ(chosen.status, 0) << chosen.out;
    EXPECT_TRUE(InOrder(chosen.out, {"file:        " + (scratch.path / "path/Lumitrail.btd").string()})) << chosen.out;
}

// A module cut short or with headers that point past its end, as a failed copy or a
// full disk leaves it: refused with a line naming the file, before anything is mapped
// (a page past the end of the file would kill the program with SIGBUS).
using Bytes = std::vector<uint8_t>;

// Callers name T so that the width written is the ELF field's: Put<Elf64_Half> with 0xfff0 changes
// two bytes. The copy works at unaligned offsets, and offset plus the size of T must lie within
// bytes.
template <typename T>
void Put(Bytes& bytes, size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

template <typename T>
T Get(const Bytes& bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Where the first loadable segment's header is.
size_t FirstLoad(const Bytes& bytes) {
    // The walk stops only at a PT_LOAD header, so it must be given the bytes of a whole module,
    // before any damage to the header table.
    const auto at = Get<Elf64_Off>(bytes, offsetof(Elf64_Ehdr, e_phoff));
    for (size_t i = 0;; ++i) {
        const size_t header = at + i * sizeof(Elf64_Phdr);
        if (Get<Elf64_Word>(bytes, header + offsetof(Elf64_Phdr, p_type)) == PT_LOAD) return header;
    }
}

// The last section's header.
size_t LastSection(const Bytes& bytes) {
    // With 30 sections the last header lies 29 times 64, or 1856, bytes after the start of the
    // table.
    return Get<Elf64_Off>(bytes, offsetof(Elf64_Ehdr, e_shoff)) +
           (Get<Elf64_Half>(bytes, offsetof(Elf64_Ehdr, e_shnum)) - 1) * sizeof(Elf64_Shdr);
}

// One way to spoil a module: apply changes the bytes of a whole one in place, and may shorten
// them.
struct Damage {
    const char* name;
    std::function<void(Bytes&)> apply;
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.name; }

// Makes a damage that keeps the first bytes. The minimum matters because resize would otherwise
// lengthen a shorter file with zeros.
const auto kKeep = [](size_t kept) { return [kept](Bytes& bytes) { bytes.resize(std::min(kept, bytes.size())); }; };

// The cuts fall around the ELF header: inside its 4-byte magic, after its 16 identification bytes,
// one byte short of its 64, and just after it. The later rows keep the length but spoil a field.
// SegmentOffsetWraps sets an offset of 2^64 - 9: with a segment of 4096 bytes, offset plus size
// wraps to 4087, which a plain comparison with the file's length would let through.
const Damage kDamages[] = {
    {"Empty", kKeep(0)},
    {"Magic", kKeep(3)},
    {"Ident", kKeep(16)},
    {"HeaderButOne", kKeep(63)},
    {"Header", kKeep(64)},
    {"Kept1000", kKeep(1000)},
    {"Kept4096", kKeep(4096)},
    {"Kept41000", kKeep(41000)},
    {"AllButOne", [](Bytes& bytes) { bytes.pop_back(); }},
    {"ProgramHeadersPastTheEnd",
     [](Bytes& bytes) { Put<Elf64_Off>(bytes, offsetof(Elf64_Ehdr, e_phoff), bytes.size() - 8); }},
    {"ManyProgramHeaders", [](Bytes& bytes) { Put<Elf64_Half>(bytes, offsetof(Elf64_Ehdr, e_phnum), 0xfff0); }},
    {"SegmentPastTheEnd",
     [](Bytes& bytes) { Put<Elf64_Xword>(bytes, FirstLoad(bytes) + offsetof(Elf64_Phdr, p_filesz), 1ull << 40); }},
    {"SegmentOffsetWraps",
     [](Bytes& bytes) { Put<Elf64_Off>(bytes, FirstLoad(bytes) + offsetof(Elf64_Phdr, p_offset), ~0ull - 8); }},
    {"SectionHeadersPastTheEnd",
     [](Bytes& bytes) { Put<Elf64_Off>(bytes, offsetof(Elf64_Ehdr, e_shoff), bytes.size() - 100); }},
    {"SectionPastTheEnd",
     [](Bytes& bytes) {
         const size_t section = LastSection(bytes);
         // This type occupies bytes in the file, so its size counts. A size equal to the whole
         // file then ends past it from any offset above 0.
         Put<Elf64_Word>(bytes, section + offsetof(Elf64_Shdr, sh_type), SHT_PROGBITS);
         Put<Elf64_Xword>(bytes, section + offsetof(Elf64_Shdr, sh_size), bytes.size());
     }},
};

class IncompleteModule : public testing::TestWithParam<Damage> {};

TEST_P(IncompleteModule, IsRefusedWithALineNamingIt) {
    ScratchFolder scratch;
    std::ifstream in(LUMITRAIL_MODULE_FILE, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 41000 is the longest cut in the table, so each cut really shortens the module.
    ASSERT_GT(bytes.size(), 41000u);
    GetParam().apply(bytes);
    const fs::path module = scratch.Write("path/Lumitrail.btd", bytes);
    // With a catalogs folder present, a missing one cannot be the reason for the refusal.
    fs::create_directories(scratch.path / "path/catalogs");
    for (const std::string& command :
         {std::string("info"), std::string("prefs"), "render --size 8x8 --out " + (scratch.path / "a.png").string()}) {
        const CommandRun run = RunCommand("LUMITRAIL_MODULE_PATH=" + module.parent_path().string() + " " LUMITRAIL " " +
                                          command + " 2>&1");
        EXPECT_EQ(run.status, 1) << command << ": " << run.out;
        // The line break and two spaces show that the refusal stands on an indented line of its
        // own.
        EXPECT_NE(run.out.find("\n  " + module.string() + ": not a complete module (it ends at byte "),
                  std::string::npos)
            << command << ": " << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Damages, IncompleteModule, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

}  // namespace
