/*
 * Checks on real files how the host's output writer replaces, refuses and cleans up, and beside it
 * the line reader, the escaping of text for a terminal and the choice of an output's kind. The
 * writer tests go through Write, which opens an OutputFile, puts a text in it and either commits
 * or lets it go out of scope, which drops the write. They then look at what is left on disk:
 * contents, links and the list of names in the folder. Cases that need files of other users run
 * only as root.
 */
#include "host/core/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/command_line/user_settings.h"
#include "tests/fixture/scratch.h"
#include "tests/host/test_files.h"

namespace {

namespace fs = std::filesystem;

// The names in a folder, so that a test sees every temporary file left behind.
std::vector<std::string> Names(const fs::path& folder) {
    // Names with a leading dot are listed too, which matters because the temporary files have one.
    // The iterator gives no fixed order, hence the sort.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Follows links. The mask drops the file type and keeps the permission, setuid, setgid and sticky
// bits; a failed stat gives 0.
mode_t ModeOf(const fs::path& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Without commit, true means only that the file could be opened; the destructor of file then drops
// the text. The result of fputs is not looked at, as a failed write is to show in Commit.
bool Write(const std::string& path, const std::string& text, bool commit, std::string* error) {
    OutputFile file;
    if (!file.Open(path, OutputFile::Use::Stream, error)) return false;
    std::fputs(text.c_str(), file.stream());
    return !commit || file.Commit(error);
}

TEST(OutputFile, ReplacesTheFileOnlyWhenCommittedAndLeavesNothingElse) {
    ScratchFolder folder;
    const fs::path path = folder.path / "out.txt";
    WriteFile(path, "old");
    // A mode that a newly made file would not usually get, so finding it after the commit shows
    // that the replacement took over the old file's mode.
    chmod(path.c_str(), 0640);
    std::string error;
    ASSERT_TRUE(Write(path, "dropped", false, &error)) << error;
    EXPECT_EQ(ReadFile(path), "old");
    EXPECT_EQ(Names(folder.path), std::vector<std::string>{"out.txt"});

    ASSERT_TRUE(Write(path, "new", true, &error)) << error;
    EXPECT_EQ(ReadFile(path), "new");
    EXPECT_EQ(ModeOf(path), 0640u);
    EXPECT_EQ(Names(folder.path), std::vector<std::string>{"out.txt"});

    // A link is replaced at its target and stays a link.
    fs::create_directory(folder.path / "real");
    WriteFile(folder.path / "real/target.txt", "old");
    fs::create_symlink("real/target.txt", folder.path / "link.txt");
    ASSERT_TRUE(Write(folder.path / "link.txt", "through", true, &error)) << error;
    EXPECT_TRUE(fs::is_symlink(folder.path / "link.txt"));
    EXPECT_EQ(ReadFile(folder.path / "real/target.txt"), "through");
    EXPECT_EQ(Names(folder.path / "real"), std::vector<std::string>{"target.txt"});
}

TEST(OutputFile, RefusesFoldersAndReportsWhyAWriteFailed) {
    ScratchFolder folder;
    std::string error;
    fs::create_directory(folder.path / "x.png");
    EXPECT_FALSE(Write(folder.path / "x.png", "data", true, &error));
    EXPECT_EQ(error, "cannot write " + (folder.path / "x.png").string() + ": Is a directory");
    EXPECT_FALSE(Write(folder.path / "no-folder/x.txt", "data", true, &error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    // A device is written directly; its failure is reported at the commit.
    EXPECT_FALSE(Write("/dev/full", std::string(100000, 'x'), true, &error));
    EXPECT_EQ(error, "cannot write /dev/full: No space left on device");
    EXPECT_TRUE(Write("/dev/null", "data", true, &error)) << error;
}

TEST(LineReader, GivesLinesRefusesLongOnesEarlyAndReportsReadErrors) {
    // The lines expected before the first result that is not Line, and that result. The limit does
    // not count the newline: eight digits pass a limit of 8, nine do not. A last line without a
    // newline still counts as a line, while an empty file gives none. The row with a NUL passes
    // its length, 11, because a string made from the bare literal would end at the NUL.
    struct Case {
        std::string text;
        size_t limit;
        std::vector<std::string> lines;
        LineReader::Result last;
    } const cases[] = {
        {"", 8, {}, LineReader::Result::End},
        {"a\nbb\n\nccc", 8, {"a", "bb", "", "ccc"}, LineReader::Result::End},
        {"12345678\n", 8, {"12345678"}, LineReader::Result::End},
        {"ok\n123456789\nnever\n", 8, {"ok"}, LineReader::Result::TooLong},
        {"ok\n" + std::string(300000, 'x'), 8, {"ok"}, LineReader::Result::TooLong},
        {"ok\n" + std::string(300000, 'x'), 100000, {"ok"}, LineReader::Result::TooLong},
        {std::string("nul\0inside\n", 11), 10, {std::string("nul\0inside", 10)}, LineReader::Result::End},
    };
    ScratchFolder folder;
    for (const Case& c : cases) {
        WriteFile(folder.path / "lines", c.text);
        int fd = open((folder.path / "lines").c_str(), O_RDONLY);
        LineReader reader(fd, c.limit);
        std::vector<std::string> lines;
        // A view into what the reader holds, so each line is copied into lines before the next
        // call.
        std::string_view line;
        LineReader::Result result;
        while ((result = reader.Next(line)) == LineReader::Result::Line) lines.emplace_back(line);
        close(fd);
        EXPECT_EQ(lines, c.lines) << c.text.substr(0, 20);
        EXPECT_EQ(result, c.last) << c.text.substr(0, 20);
    }
    // A folder can be opened for reading, but read() on it fails with EISDIR, which gives a real
    // read error without any special device.
    int fd = open(folder.path.c_str(), O_RDONLY | O_DIRECTORY);
    LineReader reader(fd, 8);
    std::string_view line;
    EXPECT_EQ(reader.Next(line), LineReader::Result::Failed);
    // Looked at before close, which may set errno itself.
    EXPECT_EQ(errno, EISDIR);
    close(fd);
}

TEST(Printable, EscapesWhatATerminalWouldObey) {
    // Valid UTF-8 passes unchanged, except for control characters; each byte of those, and each
    // byte that is not part of valid UTF-8, becomes \x and two lower-case hex digits. So in \xc3(
    // only the lead byte is escaped and the bracket stays. U+0080 to U+009F are escaped, U+00A0 is
    // the first shown again. Some literals are split because a hex escape takes in every hex digit
    // that follows: \x9b2 would be read as one number.
    struct Case {
        std::string text, shown;
    } const cases[] = {
        {"plain text, français, ünïcode, 日本, 🙂", "plain text, français, ünïcode, 日本, 🙂"},
        {"\033]0;title\007\033[2J\r\x7f", "\\x1b]0;title\\x07\\x1b[2J\\x0d\\x7f"},
        // C1 controls: CSI and OSC as UTF-8 and as single bytes, and the edges of the range.
        {"a\xc2\x9b"
         "2Jb\xc2\x9d"
         "0;t\xc2\x9c",
         "a\\xc2\\x9b2Jb\\xc2\\x9d0;t\\xc2\\x9c"},
        {"\xc2\x80|\xc2\x9f|\xc2\xa0", "\\xc2\\x80|\\xc2\\x9f|\xc2\xa0"},
        {"\x9b"
         "2J\x9d|\x80",
         "\\x9b2J\\x9d|\\x80"},
        // Not UTF-8: Latin-1, a lead byte without its continuation, an overlong form of
        // CSI, a surrogate, beyond U+10FFFF, a sequence cut at the end.
        {"fran\xe7"
         "ais",
         "fran\\xe7ais"},
        {"\xc3(", "\\xc3("},
        {"\xc1\x9b", "\\xc1\\x9b"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"end\xe6\x97", "end\\xe6\\x97"},
    };
    for (const Case& c : cases) EXPECT_EQ(Printable(c.text), c.shown) << c.shown;
}

TEST(OutputKind, TheExtensionDecidesAndADeviceTakesAPicture) {
    ScratchFolder folder;
    // Nothing reads from this fifo, so a blocking open for writing would hang the test; the kind
    // has to be found without one.
    mkfifo((folder.path / "fifo").c_str(), 0600);
    WriteFile(folder.path / "keep", "old");
    // The case of the extension does not matter, and a bare "png" has no extension. With no known
    // extension, what is at the path decides: a fifo or device takes a picture, while a regular
    // file or a folder stays Unknown.
    struct Case {
        std::string path;
        OutputKind kind;
    } const cases[] = {
        {"a.png", OutputKind::Picture},
        {"SHOT.PNG", OutputKind::Picture},
        {"keep.mp4", OutputKind::Mp4},
        {"v.WebM", OutputKind::Webm},
        {"x.jpg", OutputKind::Unknown},
        {"png", OutputKind::Unknown},
        {folder.path / "keep", OutputKind::Unknown},
        {folder.path.string(), OutputKind::Unknown},
        {folder.path / "fifo", OutputKind::Picture},
        {"/dev/null", OutputKind::Picture},
        {"/dev/stderr", OutputKind::Picture},
    };
    for (const Case& c : cases) EXPECT_EQ(OutputKindOf(c.path), c.kind) << c.path;
}

// Who owns a folder or a link.
enum class Owner { Us, FolderOwner, Other };

// Links at an output's name, each in a folder of its own: whether the writer follows
// them is the kernel's rule for links in shared folders (fs.protected_symlinks), kept
// whatever this system sets.
TEST(OutputFile, FollowsLinksInSharedFoldersOnlyWhereTheKernelWould) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give links and folders to other users";
    // Two ids that differ from each other and from root, which is Us here since the test is
    // skipped for anyone else.
    constexpr uid_t kFolderOwner = 65533, kOther = 65534;
    // One folder with its mode and owner, and the owner of the link inside it.
    struct Hop {
        mode_t folderMode;
        Owner folder, link;
    };
    // A link is held back only if its folder is both sticky and writable by all, as 01777 is, and
    // the link belongs neither to the writer nor to the folder's owner. 0777 lacks the sticky bit
    // and 01775 the write bit for others, so links there are followed. The rule applies at every
    // hop, not just at the first link.
    struct Case {
        const char* name;
        std::vector<Hop> hops;  // the link written to first, each pointing at the next
        size_t refused;         // the hop whose link is not followed, hops.size() for none
    } const cases[] = {
        {"another user's link in a sticky shared folder", {{01777, Owner::FolderOwner, Owner::Other}}, 0},
        {"another user's link in our sticky shared folder", {{01777, Owner::Us, Owner::Other}}, 0},
        {"the folder owner's link", {{01777, Owner::FolderOwner, Owner::FolderOwner}}, 1},
        {"our own link", {{01777, Owner::FolderOwner, Owner::Us}}, 1},
        {"another user's link, the folder not sticky", {{0777, Owner::FolderOwner, Owner::Other}}, 1},
        {"another user's link, the folder sticky but not for all", {{01775, Owner::FolderOwner, Owner::Other}}, 1},
        {"our link on to another user's in a shared folder",
         {{0755, Owner::Us, Owner::Us}, {01777, Owner::FolderOwner, Owner::Other}},
         1},
        {"another user's link in a private folder on to our own in a shared one",
         {{0755, Owner::Us, Owner::Other}, {01777, Owner::FolderOwner, Owner::Us}},
         2},
    };
    const auto uid = [&](Owner owner) {
        return owner == Owner::Us ? geteuid() : owner == Owner::Other ? kOther : kFolderOwner;
    };
    for (const Case& c : cases) {
        ScratchFolder scratch;
        const fs::path target = scratch.path / "home/file.png";
        WriteFile(target, "old");
        std::vector<fs::path> links;
        for (size_t i = 0; i < c.hops.size(); ++i) {
            const fs::path folder = scratch.path / ("hop" + std::to_string(i));
            fs::create_directory(folder);
            ASSERT_EQ(chown(folder.c_str(), uid(c.hops[i].folder), 0), 0);
            // Set by chmod because the umask would take write bits away from a mode given at
            // creation.
            ASSERT_EQ(chmod(folder.c_str(), c.hops[i].folderMode), 0);
            // The paths are gathered before any link is made, since each link but the last points
            // at the one in the next folder.
            links.push_back(folder / "out.png");
        }
        // The last link relative, the others absolute: both are followed alike.
        for (size_t i = 0; i < links.size(); ++i) {
            const bool last = i + 1 == links.size();
            fs::create_symlink(last ? fs::relative(target, links[i].parent_path()) : links[i + 1], links[i]);
            // lchown changes the link itself; chown would follow it, to the target or to a next
            // link that does not exist yet.
            ASSERT_EQ(lchown(links[i].c_str(), uid(c.hops[i].link), 0), 0);
        }
        std::string error;
        const bool written = Write(links[0], "new", true, &error);
        const bool followed = c.refused == c.hops.size();
        EXPECT_EQ(written, followed) << c.name << ": " << error;
        EXPECT_EQ(ReadFile(target), followed ? "new" : "old") << c.name;
        if (!followed) {
            // The message starts with the path that was asked for and names the refused link only
            // if it is a later one. With refused at 0 the reason follows directly; with refused at
            // 1 it reads "cannot write", the first link, then the second link "is another user's
            // link".
            EXPECT_EQ(error, "cannot write " + links[0].string() + ": " +
                                 (c.refused ? links[c.refused].string() + " is " : "") +
                                 "another user's link in a shared folder, not followed")
                << c.name;
        }
        // Whether followed or not, the links must remain links, and no temporary file may lie
        // beside them or beside the target.
        for (const fs::path& link : links) {
            EXPECT_TRUE(fs::is_symlink(link)) << c.name;
            EXPECT_EQ(Names(link.parent_path()), std::vector<std::string>{"out.png"}) << c.name;
        }
        EXPECT_EQ(Names(target.parent_path()), std::vector<std::string>{"file.png"}) << c.name;
    }
}

TEST(OutputFile, WritesNamesUpToTheLongestTheFolderTakes) {
    ScratchFolder folder;
    const size_t longest = size_t(pathconf(folder.path.c_str(), _PC_NAME_MAX));
    // Below the first, the temporary file's name has room for the whole name in it.
    for (size_t length : {longest - 18, longest - 17, longest - 8, longest - 7, longest, longest + 1}) {
        // A temporary name puts a dot before the name and ".lumitrail-" with six characters after
        // it, 18 more in all. Where the longest name is 255, a name of 237 just fits whole, giving
        // 255, while 238 would give 256 and needs the short form without the name.
        const std::string name(length, 'n');
        const fs::path path = folder.path / name;
        // The name one over the limit cannot exist beforehand, so in that round the folder starts
        // empty and must stay empty.
        if (length <= longest) WriteFile(path, "old");
        std::string error;
        const bool written = Write(path, "new", true, &error);
        EXPECT_EQ(written, length <= longest) << length << ": " << error;
        if (written) EXPECT_EQ(ReadFile(path), "new") << length;
        else EXPECT_EQ(error, "cannot write " + path.string() + ": File name too long");
        EXPECT_EQ(Names(folder.path), written ? std::vector<std::string>{name} : std::vector<std::string>{}) << length;
        std::error_code ignored;
        // Takes an error code because removing the name that is too long fails, and the other form
        // of remove would throw.
        fs::remove(path, ignored);
    }
}

TEST(OutputFile, RemovesTheTemporaryFilesOfKilledWritersOnly) {
    const bool root = geteuid() == 0;
    enum class Kind { File, Link, Folder };
    // A leftover goes only if it meets every condition: a name with a leading dot that ends in
    // ".lumitrail-" and exactly six letters or digits, a regular file, our own, not locked, and
    // old enough, which 11 minutes is and 9 is not. Each row that is kept breaks one of these. The
    // name before ".lumitrail-" need not be that of the file being written.
    struct Case {
        std::string name;
        Kind kind;
        int minutes;  // since it last changed
        bool others, held, removed;
    } const cases[] = {
        {".out.png.lumitrail-a1B2c3", Kind::File, 11, false, false, true},
        {".lumitrail-Zz9y8X", Kind::File, 11, false, false, true},  // beside a long name
        {".other.txt.lumitrail-q1w2e3", Kind::File, 11, false, false, true},
        {".fresh.png.lumitrail-f1r2e3", Kind::File, 9, false, false, false},
        {".held.png.lumitrail-h0ld3r", Kind::File, 11, false, true, false},  // a stopped writer's
        {".theirs.png.lumitrail-t4e1r5", Kind::File, 11, true, false, false},
        {".link.png.lumitrail-l1n2k3", Kind::Link, 11, false, false, false},
        {".dir.png.lumitrail-d1r2d3", Kind::Folder, 11, false, false, false},
        {".out.png.a1B2c3", Kind::File, 11, false, false, false},  // another program's
        {"out.png.lumitrail-a1B2c3", Kind::File, 11, false, false, false},
        {".out.png.lumitrail-a1B2c", Kind::File, 11, false, false, false},
        {".out.png.lumitrail-a1B2c!", Kind::File, 11, false, false, false},
        {".out.png.lumitrail-a1B2c3.x", Kind::File, 11, false, false, false},
    };
    ScratchFolder folder;
    std::vector<int> held;
    std::vector<std::string> kept = {"out.png"};
    for (const Case& c : cases) {
        // Only root can give a file away. The row is left out whole, so its name is not expected
        // in kept either.
        if (c.others && !root) continue;
        const fs::path path = folder.path / c.name;
        if (c.kind == Kind::File) WriteFile(path, "left");
        if (c.kind == Kind::Link) fs::create_symlink("nowhere", path);
        if (c.kind == Kind::Folder) fs::create_directory(path);
        if (c.others) {
            ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        }
        if (c.held) {
            // The lock belongs to this open descriptor and conflicts with one taken through
            // another open, even in the same process. It must stay open until the write is done,
            // as closing it would release the lock.
            held.push_back(open(path.c_str(), O_WRONLY));
            ASSERT_EQ(flock(held.back(), LOCK_EX), 0);
        }
        // Comes after the file is written, which would set the time to now. The link points at
        // nothing, so its own times are set rather than those of its target.
        const timespec then = {time(nullptr) - c.minutes * 60, 0}, times[2] = {then, then};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
        if (!c.removed) kept.push_back(c.name);
    }
    std::string error;
    // This one write both makes out.png and clears the leftovers in its folder.
    ASSERT_TRUE(Write(folder.path / "out.png", "new", true, &error)) << error;
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(Names(folder.path), kept);
    for (int fd : held) close(fd);
}

// Standard output and the like name an open file by its descriptor: written there, at
// its end, and cut back to where it was when the write is dropped.
TEST(OutputFile, WritesAnOpenFileThroughItsDescriptor) {
    // A pipe can neither be replaced nor cut back, so the text has to go straight into it. It is
    // short enough to wait in the pipe until it is read below.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::string error;
    ASSERT_TRUE(Write("/dev/fd/" + std::to_string(ends[1]), "down the pipe", true, &error)) << error;
    close(ends[1]);
    char got[64] = {};
    EXPECT_EQ(read(ends[0], got, sizeof got), 13);
    EXPECT_STREQ(got, "down the pipe");
    close(ends[0]);

    ScratchFolder folder;
    const fs::path path = folder.path / "shell.out";
    WriteFile(path, "before;");
    int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    // What the file should hold, extended inside the last check of each round: "before;added;"
    // after the first, "before;added;added;" after the second.
    std::string text = "before;";
    for (const char* name : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::string descriptor = name + std::to_string(fd);
        ASSERT_TRUE(Write(descriptor, "dropped", false, &error)) << error;
        EXPECT_EQ(ReadFile(path), text) << name;
        ASSERT_TRUE(Write(descriptor, "added;", true, &error)) << error;
        EXPECT_EQ(ReadFile(path), text += "added;") << name;
    }
    close(fd);
    // Writing through a descriptor must not make a temporary file beside the open one.
    EXPECT_EQ(Names(folder.path), std::vector<std::string>{"shell.out"});
}

}  // namespace
