// The host's files and settings store on Windows, run under wine: files written whole
// or not at all through wide paths, the store in %APPDATA%\Lumitrail and its lock file,
// and the module path split at ';'.
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "host/command_line/user_settings.h"
#include "host/core/files.h"
#include "host/core/open_module.h"
#include "system/wide.h"
#include "tests/fixture/scratch.h"

// Puts real files, handles and environment variables into a given state, calls the host's file,
// settings, lock and module path functions, then compares the returned value and error text with
// the bytes and names found on disk. Write takes a file through open, write and an optional
// commit, while OtherHandle plays a competing program by holding a file with chosen sharing.
// Variable points the environment at a test's own folders, which is how the WindowsStore fixture
// gets its settings path. Handles, locks and variables are released by scope, so the blocks inside
// the tests decide when a competitor lets go.
extern "C" const Resident ResidentDescription;

namespace {

namespace fs = std::filesystem;

// In UTF-8, as the host's paths are: path::string() would go through the ANSI code page.
std::string Utf8(const fs::path& path) {
    std::string text = sys::Utf8(path.wstring());
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// A file that cannot be opened gives an empty string, just as an empty file does, so a test that
// expects text also proves that the file could be read.
std::string ReadFile(const fs::path& path) {
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
    // Missing parent folders are made first, since opening a stream creates none. The stream is a
    // temporary, so the file is closed again before the function returns and no handle is left to
    // block a later replacement.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Directory order is unspecified, hence the sort. Comparing the full list, rather than looking for
// one name, is what exposes a temporary file left behind.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(sys::Utf8(entry.path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

// Without commit this returns true after writing and lets the OutputFile go out of scope, which
// stands for a writer that gave up. With commit the result is that of the replacement itself.
bool Write(const fs::path& path, const std::string& text, bool commit, std::string* error) {
    OutputFile file;
    if (!file.Open(Utf8(path), OutputFile::Use::Stream, error)) return false;
    std::fwrite(text.data(), 1, text.size(), file.stream());
    return !commit || file.Commit(error);
}

// A handle of another holder, as another program would have it, closed at the end.
struct OtherHandle {
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, not null. A test that closes the handle
    // early must store that value here, or the destructor would close it a second time.
    HANDLE handle;
    // The share flags say what others may do while this handle is open: without FILE_SHARE_DELETE
    // the file can be neither deleted nor replaced, and with 0 nobody else can open it. The
    // default creation mode makes no file, so a missing one gives an invalid handle.
    OtherHandle(const fs::path& path, DWORD share, DWORD creation = OPEN_EXISTING)
        : handle(CreateFileW(path.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, creation,
                             FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~OtherHandle() {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

// An environment variable set (or removed: null) for a test's duration.
class Variable {
public:
    // The name is kept as a pointer and used again by the destructor, so it must outlive the
    // object, as a literal does. The value is needed just during construction and may be a
    // temporary.
    Variable(const wchar_t* name, const wchar_t* value) : name_(name) {
        // With no buffer the call returns the size including the closing null, or 0 for a variable
        // that is not set. For "abc" that is 4: four characters are reserved and filled, and
        // pop_back drops the null to leave three.
        const DWORD length = GetEnvironmentVariableW(name, nullptr, 0);
        if (length) {
            saved_.emplace(length, L'\0');
            GetEnvironmentVariableW(name, saved_->data(), length);
            saved_->pop_back();
        }
        SetEnvironmentVariableW(name, value);
    }
    // A null value removes the variable, so one that was not set before is unset again. Nested
    // objects unwind in reverse order, each putting back what it found.
    ~Variable() { SetEnvironmentVariableW(name_, saved_ ? saved_->c_str() : nullptr); }

private:
    const wchar_t* name_;
    std::optional<std::wstring> saved_;
};

TEST(WindowsFiles, AWriteReplacesTheOldFileWholeInAFolderOfAnyName) {
    ScratchFolder scratch;
    const fs::path folder = scratch.path / L"fran\u00e7ais";
    const fs::path path = folder / L"r\u00e9glages.txt";
    WriteFile(path, "old");
    std::string error;
    // Not committed: the old text must survive and the temporary file must be gone once Write
    // returns.
    ASSERT_TRUE(Write(path, "dropped", false, &error)) << error;
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(Names(folder), std::vector<std::string>{"r\u00e9glages.txt"});

    // The length is given because the text holds a null; built from the pointer alone, the string
    // would end after its first six characters.
    const std::string bytes("new\r\n\n\0\x1a end", 13);  // no text mode: CR, LF and ^Z kept
    ASSERT_TRUE(Write(path, bytes, true, &error)) << error;
    EXPECT_EQ(ReadFile(path), bytes);
    EXPECT_EQ(Names(folder), std::vector<std::string>{"r\u00e9glages.txt"});
    // Backslashes between names, as Windows writes them.
    std::string backslashed = Utf8(path);
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    OutputFile file;
    ASSERT_TRUE(file.Open(backslashed, OutputFile::Use::Stream, &error)) << error;
    std::fputs("again", file.stream());
    // While it is written nobody else changes or removes the temporary file.
    EXPECT_FALSE(DeleteFileW(sys::Wide(file.name()).c_str()));
    EXPECT_EQ(OtherHandle(sys::Wide(file.name()), FILE_SHARE_READ | FILE_SHARE_WRITE).handle, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(file.Commit(&error)) << error;
    EXPECT_EQ(ReadFile(path), "again");
    EXPECT_EQ(Names(folder), std::vector<std::string>{"r\u00e9glages.txt"});
}

TEST(WindowsFiles, AFailedWriteLeavesTheOldFileAndNothingElse) {
    ScratchFolder scratch;
    const fs::path path = scratch.path / L"fran\u00e7ais" / "out.txt";
    WriteFile(path, "old");
    std::string error;
    {
        // Another program has the file open and lets nobody replace it.
        OtherHandle holder(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
        ASSERT_NE(holder.handle, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(Write(path, "new", true, &error));
        // rfind with position 0 tests for a prefix, so the system's own reason after the colon is
        // left open.
        EXPECT_EQ(error.rfind("cannot write " + Utf8(path) + ": ", 0), 0u) << error;
    }
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(Names(path.parent_path()), std::vector<std::string>{"out.txt"});

    EXPECT_FALSE(Write(scratch.path / L"fran\u00e7ais", "data", true, &error));
    EXPECT_EQ(error, "cannot write " + Utf8(scratch.path / L"fran\u00e7ais") + ": Is a directory");
    EXPECT_FALSE(Write(scratch.path / "no-folder" / "x.txt", "data", true, &error));
    // errno is checked right after the call, before anything else can change it. The OutputFile
    // inside Write has already been destroyed by then, so its cleanup must leave errno alone too.
    EXPECT_EQ(errno, ENOENT) << error;
}

TEST(WindowsFiles, TemporariesAKilledWriterLeftGoButAWritersOwnStays) {
    ScratchFolder scratch;
    // Each name differs from the stale one in a single respect: held is still open, fresh is
    // recent, and other lacks the lumitrail mark. Just the stale one may be removed by the next
    // write to out.txt.
    const fs::path stale = scratch.path / ".out.txt.lumitrail-abcdef",
                   held = scratch.path / ".out.txt.lumitrail-ghijkl",
                   fresh = scratch.path / ".out.txt.lumitrail-mnopqr", other = scratch.path / ".out.txt.other-abcdef";
    for (const fs::path& name : {stale, held, fresh, other}) WriteFile(name, "left");
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // The times are set back after the files are written, as writing would renew them, and before
    // the handle is opened on one of them.
    for (const fs::path& name : {stale, held, other}) fs::last_write_time(name, old);
    {
        // A stopped writer keeps its file open, sharing no deletes.
        OtherHandle writer(held, FILE_SHARE_READ);
        std::string error;
        ASSERT_TRUE(Write(scratch.path / "out.txt", "new", true, &error)) << error;
    }
    EXPECT_EQ(Names(scratch.path), (std::vector<std::string>{".out.txt.lumitrail-ghijkl", ".out.txt.lumitrail-mnopqr",
                                                             ".out.txt.other-abcdef", "out.txt"}));
}

TEST(WindowsFiles, AReaderOfTheOldFileIsWaitedForAndReadsItWhole) {
    ScratchFolder scratch;
    const fs::path path = scratch.path / L"fran\u00e7ais" / "lines";
    WriteFile(path, "one\ntwo\n");
    const int fd = OpenRegularFile(Utf8(path));
    ASSERT_GE(fd, 0);
    LineReader reader(fd, 16);
    std::string_view line;
    ASSERT_EQ(reader.Next(line), LineReader::Result::Line);
    EXPECT_EQ(line, "one");
    // The reader is done a moment later, as ours are.
    std::thread done([&] {
        // The pause gives the main thread time to reach its commit while the descriptor is still
        // open. Until join, reader and line belong to this thread alone.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(reader.Next(line), LineReader::Result::Line);
        EXPECT_EQ(line, "two");
        close(fd);
    });
    std::string error;
    // EXPECT and not ASSERT: returning here before join would destroy a running std::thread, which
    // ends the whole program.
    EXPECT_TRUE(Write(path, "three\n", true, &error)) << error;
    done.join();
    EXPECT_EQ(ReadFile(path), "three\n");

    EXPECT_EQ(OpenRegularFile(Utf8(scratch.path / "missing")), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(OpenRegularFile(Utf8(scratch.path)), -1);
    EXPECT_EQ(errno, EISDIR);
}

// The store, in a scratch %APPDATA% (the module's items read as the saver reads them).
class WindowsStore : public ::testing::Test {
protected:
    // The order of these members matters: each is built from the one before it, and destruction in
    // reverse restores APPDATA before the scratch folder goes. The folders under appData are not
    // created here, so a test starts without a store.
    ScratchFolder scratch;
    fs::path appData = scratch.path / L"fran\u00e7ais" / "Roaming";
    fs::path file = appData / "Lumitrail" / "settings";
    Variable variable{L"APPDATA", appData.wstring().c_str()};

    // A store that is damaged or cannot be opened still counts as a successful read; what was
    // wrong with it is found in stored.problems.
    StoredSettings Read() {
        StoredSettings stored;
        std::string error;
        EXPECT_TRUE(ReadStoredSettings(&ResidentDescription, "", stored, &error)) << error;
        return stored;
    }
    // Items and values run in parallel, index by index. A setting without a stored value gives -1,
    // and so does an unknown name, but that one also fails the test.
    int32_t ValueOf(const StoredSettings& stored, const std::string& name) {
        for (size_t i = 0; i < stored.items.size(); ++i)
            if (stored.items[i].name == name) return stored.values[i].value_or(-1);
        ADD_FAILURE() << "no setting " << name;
        return -1;
    }
};

TEST_F(WindowsStore, LivesUnderAppDataOrTheKnownFolder) {
    std::string why;
    EXPECT_EQ(SettingsPath(&why), Utf8(file));
    {
        // Without the variable (or with a relative one), Windows' own folder.
        Variable relative(L"APPDATA", L"Roaming");
        const std::optional<std::string> path = SettingsPath(&why);
        ASSERT_TRUE(path) << why;
        EXPECT_TRUE(path->ends_with("/Lumitrail/settings")) << *path;
        EXPECT_EQ(path->find('\\'), std::string::npos) << *path;
        // A drive letter must come first, as in C:/, which shows that the relative value was not
        // used.
        EXPECT_EQ(path->substr(1, 2), ":/") << *path;
    }
    // A store whose folders are all missing reads as empty and is made by a save.
    const StoredSettings stored = Read();
    EXPECT_EQ(stored.path, Utf8(file));
    EXPECT_TRUE(stored.problems.empty());
    EXPECT_TRUE(std::none_of(stored.values.begin(), stored.values.end(), [](auto& v) { return v.has_value(); }));
    // One slot for each item, in the same order; slots left empty carry no value.
    SettingValues values(stored.items.size());
    values[0] = 42;
    std::string error;
    ASSERT_TRUE(SaveStoredSettings(stored, values, &error)) << error;
    EXPECT_EQ(ValueOf(Read(), stored.items[0].name), 42);
    EXPECT_NE(ReadFile(file).find(stored.items[0].name + " = 42\n"), std::string::npos) << ReadFile(file);
}

TEST_F(WindowsStore, GarbageIsPassedOverAndSaidAndAnUnreadableStoreGivesTheDefaults) {
    WriteFile(file, "particles = 7\nshape = no such shape\n\x01\xff garbage\n");
    StoredSettings stored = Read();
    EXPECT_EQ(ValueOf(stored, "particles"), 7);
    EXPECT_EQ(ValueOf(stored, "shape"), -1);
    // An ASSERT, since the lines below index both entries. The good first line adds no problem,
    // and a bad line does not stop the reading of the next.
    ASSERT_EQ(stored.problems.size(), 2u);
    EXPECT_EQ(stored.problems[0].rfind(Utf8(file) + ":2: 'shape = no such shape': not one of ", 0), 0u)
        << stored.problems[0];
    EXPECT_NE(stored.problems[1].find(":3: '\\x01\\xff garbage': not NAME = VALUE"), std::string::npos)
        << stored.problems[1];
    // What the saver starts with: the one setting that was read.
    const SettingTags tags = StoredSettingTags(&ResidentDescription, "");
    // This holds while particles is the first item of the description, as the uses of index 0
    // elsewhere in these tests also assume.
    EXPECT_EQ(tags, (SettingTags{{stored.items[0].id, 7u}}));

    // One overlong line rejects the whole file, so the valid setting before it is dropped as well,
    // unlike the merely malformed lines above.
    WriteFile(file, "particles = 7\n" + std::string(5000, 'x') + "\n");
    stored = Read();
    EXPECT_EQ(ValueOf(stored, "particles"), -1);
    EXPECT_EQ(stored.problems,
              std::vector<std::string>{Utf8(file) + ":2: line too long; the settings file is not used"});

    // Another program holds the file and shares nothing: defaults, said, and kept.
    WriteFile(file, "particles = 7\n");
    OtherHandle holder(file, 0);
    ASSERT_NE(holder.handle, INVALID_HANDLE_VALUE);
    stored = Read();
    EXPECT_EQ(ValueOf(stored, "particles"), -1);
    EXPECT_EQ(stored.problems, std::vector<std::string>{
                                   Utf8(file) + ": cannot be read (Permission denied); the settings file is not used"});
    SettingValues values(stored.items.size());
    values[0] = 9;
    std::string error;
    // Saving is refused when the present content cannot be read, because writing then would lose
    // the settings already in the file.
    EXPECT_FALSE(SaveStoredSettings(stored, values, &error));
    EXPECT_EQ(error.rfind(Utf8(file) + ": cannot be read", 0), 0u) << error;
    // Closed by hand before the check, since ReadFile could not open the file while this handle
    // shares nothing.
    CloseHandle(holder.handle);
    holder.handle = INVALID_HANDLE_VALUE;
    EXPECT_EQ(ReadFile(file), "particles = 7\n");
}

TEST_F(WindowsStore, ALockHeldByAnotherIsWaitedForBoundedlyAndNothingIsLost) {
    WriteFile(file, "particles = 7\n");
    const std::string path = Utf8(file);
    std::string error;
    // Waits of 0.3 s for a holder of ours and then another program's, each on a handle
    // of its own as another process's would be.
    const auto waitedFor = [&] {
        // A fresh lock object on each call, so that it competes with the holder instead of reusing
        // its handle. The shared error string keeps the message of the latest failure for the
        // check that follows.
        SettingsLock lock;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(lock.Take(path, std::chrono::milliseconds(300), &error));
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    };
    {
        SettingsLock ours;
        ASSERT_TRUE(ours.Take(path, std::chrono::milliseconds(300), &error)) << error;
        waitedFor();
        wchar_t program[MAX_PATH];
        GetModuleFileNameW(nullptr, program, MAX_PATH);
        // The holder is this very process, so the message must give its own id and program path.
        EXPECT_EQ(error, path + ".lock: another program has been saving settings for 0.3 s (held by process " +
                             std::to_string(GetCurrentProcessId()) + ", " + sys::Utf8(program) +
                             "); nothing was saved");
    }
    // Opens the lock file that the block above left behind; it stays on disk after the lock is
    // released.
    OtherHandle other(appData / "Lumitrail" / "settings.lock", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    OVERLAPPED at{};
    // The high half of the offset, so the locked byte is at 2^62. Windows allows locks past the
    // end of a file, and this must be the same byte that SettingsLock uses or the two would not
    // conflict.
    at.OffsetHigh = 0x40000000;
    ASSERT_TRUE(LockFileEx(other.handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at));
    waitedFor();
    EXPECT_EQ(error, path +
                         ".lock: another program has been saving settings for 0.3 s (Windows does not say which "
                         "program holds it); nothing was saved");
    // Reading does not wait for the lock: the file is always whole.
    EXPECT_EQ(ValueOf(Read(), "particles"), 7);
    EXPECT_EQ(ReadFile(file), "particles = 7\n");

    // The range must match the locked one exactly for the unlock to work.
    UnlockFileEx(other.handle, 0, 1, 0, &at);
    SettingsLock lock;
    ASSERT_TRUE(lock.Take(path, std::chrono::milliseconds(300), &error)) << error;
    // The same conflict from the other side: while SettingsLock holds the byte, the other handle
    // is refused at once.
    EXPECT_FALSE(LockFileEx(other.handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at));
}

TEST(WindowsModulePath, IsSplitAtSemicolons) {
    // The empty entry between the two semicolons yields no candidate, and backslashes inside a
    // folder stay as given; just the module name is joined with a forward slash.
    Variable list(L"LUMITRAIL_MODULE_PATH", L"C:\\one;D:/fran\u00e7ais;;E:\\three");
    const std::vector<std::string> candidates = ModuleCandidates("M.btd");
    ASSERT_GE(candidates.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(candidates.begin(), candidates.begin() + 3),
              (std::vector<std::string>{"C:\\one/M.btd", "D:/fran\u00e7ais/M.btd", "E:\\three/M.btd"}));
    const ProgramFolders program = FindProgramFolders();
    ASSERT_TRUE(program.found) << program.problem;
    // The program's own modules folder comes last, so folders from the variable are tried before
    // it.
    EXPECT_EQ(candidates.back(), program.modules + "/M.btd");
}

}  // namespace
