/*
 * Tests the file helpers on real files in a scratch folder: replacing an output file on commit,
 * reading lines under a length limit, and escaping control characters for display. The output
 * tests go through the local Write helper and then look at contents, mode and folder listing, so a
 * stray temporary file is noticed as well as wrong text.
 */
#include "host/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/settings.h"
#include "tests/fixture/scratch.h"
#include "tests/host/test_files.h"

namespace {

namespace fs = std::filesystem;

// The names in a folder, so that a test sees every temporary file left behind.
std::vector<std::string> Names(const fs::path& folder) {
    // A directory iterator gives names in no fixed order, so they are sorted to compare with a
    // list.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t ModeOf(const fs::path& path) {
    // Links are followed, and the mask drops the file type and keeps the permission and set-id
    // bits. A path that cannot be read gives 0.
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

bool Write(const std::string& path, const std::string& text, bool commit, std::string* error) {
    OutputFile file;
    if (!file.Open(path, OutputFile::Use::Stream, error)) return false;
    std::fputs(text.c_str(), file.stream());
    // Without commit, the OutputFile is destroyed here uncommitted, which is the case where the
    // old contents must survive. With it, errors from the earlier writing are expected to come out
    // of Commit.
    return !commit || file.Commit(error);
}

TEST(OutputFile, ReplacesTheFileOnlyWhenCommittedAndLeavesNothingElse) {
    ScratchFolder folder;
    const fs::path path = folder.path / "out.txt";
    WriteFile(path, "old");
    // A replacement made as a new file would not get this mode by itself, so the later check shows
    // that it is carried over.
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
    // The text is larger than a usual stdio buffer, so a write can fail well before the commit;
    // the reason must still be there for the message.
    EXPECT_EQ(error, "cannot write /dev/full: No space left on device");
    EXPECT_TRUE(Write("/dev/null", "data", true, &error)) << error;
}

TEST(LineReader, GivesLinesRefusesLongOnesEarlyAndReportsReadErrors) {
    // The limit counts the bytes before the newline: with 8, "12345678" is a line and "123456789"
    // is too long. A last line without a newline still counts, and after a line that is too long
    // nothing more is read. The text with a NUL is given its length, 11, because a plain literal
    // would stop at the NUL.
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
        std::string_view line;
        LineReader::Result result;
        while ((result = reader.Next(line)) == LineReader::Result::Line) lines.emplace_back(line);
        close(fd);
        EXPECT_EQ(lines, c.lines) << c.text.substr(0, 20);
        EXPECT_EQ(result, c.last) << c.text.substr(0, 20);
    }
    // A folder can be opened for reading, but reading from it fails, which gives a read error
    // without special hardware.
    int fd = open(folder.path.c_str(), O_RDONLY | O_DIRECTORY);
    LineReader reader(fd, 8);
    std::string_view line;
    EXPECT_EQ(reader.Next(line), LineReader::Result::Failed);
    // Checked before close, which could change errno.
    EXPECT_EQ(errno, EISDIR);
    close(fd);
}

TEST(Printable, EscapesWhatATerminalWouldObey) {
    EXPECT_EQ(Printable("plain text, ünïcode"), "plain text, ünïcode");
    // ESC, BEL, CR and DEL each become \x and two lowercase hex digits, while the UTF-8 bytes in
    // the line above pass unchanged.
    EXPECT_EQ(Printable("\033]0;title\007\033[2J\r\x7f"), "\\x1b]0;title\\x07\\x1b[2J\\x0d\\x7f");
}

}  // namespace
