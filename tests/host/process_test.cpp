// The lumitrail program as a user meets bad luck: full disks, several programs saving
// at once, stop signals while the encoder or a FIFO's reader stalls, little memory,
// closed standard streams. Each case runs the program in a process of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>

#include "host/command_line/user_settings.h"
#include "host/outputs/png.h"
#include "tests/fixture/scratch.h"
#include "tests/host/test_files.h"

// Runs the program as a separate process in hostile conditions and judges it by its exit code, its
// messages and the files it leaves. Start turns a Launch into a running Child whose standard error
// comes back through a pipe; Wait drains that pipe, reaps the process and returns an Ended.
// RunToEnd joins the two, while the stop tests call them separately so that a signal can go out in
// between. The settings test is the exception: it forks and calls ShowSettings directly, without
// starting the program.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Launch {
    explicit Launch(std::vector<std::string> a, std::vector<std::string> v = {})
        : args(std::move(a)), variables(std::move(v)) {}

    std::vector<std::string> args;       // after the program's name
    std::vector<std::string> variables;  // NAME=VALUE, over the test's environment
    std::optional<rlim_t> addressSpace, fileSize;
    bool closeStandardStreams = false;  // input and output; error is what the test reads
    std::string output = "/dev/null";
    int outputDescriptor = -1;  // standard output instead of `output` (the test's pipe)
    std::optional<uid_t> user;  // another user (and group) to run as, through setpriv
    std::vector<int> ignored;   // signals ignored from the start, as nohup does
};

// A program's path from PATH, empty when there is none.
std::string OnPath(const std::string& name) {
    std::stringstream folders(std::getenv("PATH") ? std::getenv("PATH") : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (access((folder + "/" + name).c_str(), X_OK) == 0) return folder + "/" + name;
    return "";
}

struct Child {
    pid_t pid = -1;
    int messages = -1;  // its standard error
};

// How soon a stopped command must have ended. The sanitizers' own work at the exit
// (ASan's leak check, TSan's report) comes on top of the program's second.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double kStopSeconds = 3.0;
#else
constexpr double kStopSeconds = 1.0;
#endif

struct Ended {
    // The raw status from waitpid, which ExitCode decodes; it is not an exit code itself.
    int status = -1;
    std::string messages;
    double seconds = 0;  // from the start of the wait
    bool timedOut = false;
};

// Everything the child needs is made before the fork: after it only system calls.
Child Start(const Launch& launch) {
    std::vector<std::string> args = {LUMITRAIL}, environment;
    if (launch.user) {
        const std::string id = std::to_string(*launch.user);
        args.insert(args.begin(), {OnPath("setpriv"), "--reuid=" + id, "--regid=" + id, "--clear-groups"});
    }
    args.insert(args.end(), launch.args.begin(), launch.args.end());
    for (char** v = environ; *v; ++v) {
        std::string variable = *v;
        bool replaced = false;
        for (const std::string& given : launch.variables)
            replaced = replaced || variable.substr(0, variable.find('=') + 1) == given.substr(0, given.find('=') + 1);
        if (!replaced) environment.push_back(variable);
    }
    environment.insert(environment.end(), launch.variables.begin(), launch.variables.end());
    std::vector<char*> argv, envp;
    for (std::string& arg : args) argv.push_back(arg.data());
    for (std::string& variable : environment) envp.push_back(variable.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        if (launch.addressSpace) {
            rlimit limit = {*launch.addressSpace, *launch.addressSpace};
            setrlimit(RLIMIT_AS, &limit);
        }
        if (launch.fileSize) {
            rlimit limit = {*launch.fileSize, *launch.fileSize};
            setrlimit(RLIMIT_FSIZE, &limit);  // SIGXFSZ is the program's to ignore
        }
        // The stop signals as a terminal gives them, whatever started the tests: a
        // shell without job control starts its background commands with SIGINT ignored,
        // and the program keeps a signal ignored from its start.
        for (int stop : {SIGTERM, SIGINT, SIGHUP}) signal(stop, SIG_DFL);
        for (int ignored : launch.ignored) signal(ignored, SIG_IGN);
        dup2(ends[1], STDERR_FILENO);
        if (launch.closeStandardStreams) {
            close(STDIN_FILENO);
            close(STDOUT_FILENO);
        } else {
            int out = launch.outputDescriptor >= 0 ? launch.outputDescriptor : open(launch.output.c_str(), O_WRONLY);
            dup2(out, STDOUT_FILENO);
            int in = open("/dev/null", O_RDONLY);
            dup2(in, STDIN_FILENO);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(ends[1]);
    return {pid, ends[0]};
}

// Waits for the child, reading what it says, for at most `limit` seconds; then it is killed.
Ended Wait(Child child, double limit = 120) {
    Ended ended;
    const auto start = Clock::now();
    // Reading and checking for the exit take turns, because a child that fills the pipe would
    // block in its write and never exit if the test only waited. The loop is left only once the
    // child has been reaped.
    for (;;) {
        pollfd fd = {child.messages, POLLIN, 0};
        if (child.messages >= 0 && poll(&fd, 1, 10) > 0) {
            char buffer[4096];
            ssize_t n = read(child.messages, buffer, sizeof buffer);
            if (n > 0) ended.messages.append(buffer, size_t(n));
            // End of stream or a read error: the descriptor is marked as gone, and the loop then
            // paces itself with a plain 10 ms sleep.
            if (n <= 0) {
                close(child.messages);
                child.messages = -1;
            }
        } else if (child.messages < 0) {
            poll(nullptr, 0, 10);
        }
        if (waitpid(child.pid, &ended.status, WNOHANG) == child.pid) break;
        // The flag makes the kill happen once. The loop goes on afterwards so that waitpid can
        // collect the killed child.
        if (std::chrono::duration<double>(Clock::now() - start).count() > limit && !ended.timedOut) {
            ended.timedOut = true;
            kill(child.pid, SIGKILL);
        }
    }
    ended.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (child.messages >= 0) close(child.messages);
    return ended;
}

Ended RunToEnd(const Launch& launch) { return Wait(Start(launch)); }

// A child ended by a signal gives -1, which matches no expected code; one killed at the time limit
// therefore fails a check on its exit code.
int ExitCode(const Ended& ended) { return WIFEXITED(ended.status) ? WEXITSTATUS(ended.status) : -1; }

// The signal that ended the child, 0 when it exited.
int KilledBy(const Ended& ended) { return WIFSIGNALED(ended.status) ? WTERMSIG(ended.status) : 0; }

// Every file below a folder, so that a test sees temporary files left behind.
std::vector<std::string> Files(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    // Directory order is unspecified, so sorting is what allows lists to be compared with ==.
    // Folders are listed too, by their paths relative to the starting folder.
    std::sort(names.begin(), names.end());
    return names;
}

// Every kind of file the program writes, by the command that writes it into a folder
// (the settings with XDG_CONFIG_HOME set to the folder).
struct Output {
    std::string file;  // below the folder
    std::vector<std::string> args;
    rlim_t limit;  // a file size that stops the write part-way
};

std::vector<Output> EveryOutput(const fs::path& d) {
    return {
        {"p.png", {"render", "--clock", "1:1:1", "--calls", "3", "--size", "320x240", "--out", d / "p.png"}, 4096},
        {"v.mp4", {"render", "--seconds", "2", "--size", "640x480", "--out", d / "v.mp4"}, 4096},
        {"v.webm", {"render", "--seconds", "2", "--size", "640x480", "--out", d / "v.webm"}, 4096},
        {"t.trace", {"render", "--clock", "1:1:1", "--calls", "10", "--trace", d / "t.trace"}, 8192},
        {"x.xml", {"xscreensaver-xml", "--out", d / "x.xml"}, 1024},
        {"lumitrail/settings", {"prefs", "--set", "particles=99", "--save"}, 8},
    };
}

Launch LaunchFor(const Output& output, const fs::path& d) {
    return Launch(output.args, {"XDG_CONFIG_HOME=" + d.string()});
}

// No room for a write: a full tmpfs (where this test may mount one), or a limit on the
// size of a file (ulimit -f), which the program must survive: SIGXFSZ would end it.
enum class Room { FullTmpfs, FileSizeLimit };

class FullFolder {
public:
    explicit FullFolder(Room room) : room_(room), path_(scratch_.path / "disk") {
        fs::create_directory(path_);
        mounted_ = room == Room::FullTmpfs && mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=256k") == 0;
    }
    ~FullFolder() {
        if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    }
    const fs::path& path() const { return path_; }
    bool ready() const { return room_ == Room::FileSizeLimit || mounted_; }
    const char* reason() const { return mounted_ ? "No space left on device" : "File too large"; }

    // After the old files are in: fills the tmpfs to its last byte.
    void Fill() const {
        if (!mounted_) return;
        int fd = open((path_ / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
        static const char block[4096] = {};
        while (write(fd, block, sizeof block) > 0) {
        }
        while (write(fd, block, 1) > 0) {
        }
        close(fd);
    }
    void Limit(Launch& launch, rlim_t bytes) const {
        if (room_ == Room::FileSizeLimit) launch.fileSize = bytes;
    }

private:
    Room room_;
    ScratchFolder scratch_;
    fs::path path_;
    bool mounted_ = false;
};

TEST(FullDisk, EveryOutputFailsWithItsReasonAndTheOldFileStaysWhole) {
    for (Room room : {Room::FullTmpfs, Room::FileSizeLimit}) {
        FullFolder disk(room);
        if (!disk.ready()) {
            std::cout << "no tmpfs could be mounted: only the file size limit\n";
            continue;
        }
        const fs::path& d = disk.path();
        const std::vector<Output> outputs = EveryOutput(d);
        for (const Output& output : outputs) WriteFile(d / output.file, "particles = 7\n");
        disk.Fill();
        const std::vector<std::string> before = Files(d);
        for (const Output& output : outputs) {
            Launch launch = LaunchFor(output, d);
            disk.Limit(launch, output.limit);
            Ended ended = RunToEnd(launch);
            EXPECT_EQ(ExitCode(ended), 1) << output.file << ": " << ended.messages;
            EXPECT_NE(ended.messages.find((d / output.file).string()), std::string::npos) << ended.messages;
            EXPECT_NE(ended.messages.find(disk.reason()), std::string::npos) << ended.messages;
            EXPECT_EQ(std::count(ended.messages.begin(), ended.messages.end(), '\n'), 1) << ended.messages;
            EXPECT_EQ(ReadFile(d / output.file), "particles = 7\n") << output.file;
            EXPECT_EQ(Files(d), before) << output.file;
        }
    }
}

// In a folder that everyone may write, as /tmp, another user plants a link to the
// victim's file at the name of each output the victim then writes: the victim's file
// must stay as it was. The victim's own link, or a link in a folder that is not sticky,
// is followed as the kernel would follow it.
TEST(SharedFolder, AnotherUsersLinkAtAnOutputsNameIsNotFollowed) {
    if (geteuid() != 0 || OnPath("setpriv").empty()) GTEST_SKIP() << "needs root and setpriv to act as two users";
    constexpr uid_t kVictim = 65533, kPlanter = 65534;
    if (ExitCode(RunToEnd([&] {
            Launch launch({"--version"});
            launch.user = kVictim;
            return launch;
        }())) != 0)
        GTEST_SKIP() << "another user cannot run " << LUMITRAIL;
    struct Case {
        const char* name;
        mode_t folderMode;
        uid_t linkOwner;
        bool followed;
    } const cases[] = {
        {"another user's link in a sticky folder", 01777, kPlanter, false},
        {"the user's own link in a sticky folder", 01777, kVictim, true},
        {"another user's link in a folder that is not sticky", 0777, kPlanter, true},
    };
    for (const Case& c : cases) {
        ScratchFolder scratch;
        chmod(scratch.path.c_str(), 0755);
        const fs::path shared = scratch.path / "shared", home = scratch.path / "home";
        for (const fs::path& folder : {shared, shared / "lumitrail"}) {
            fs::create_directory(folder);
            chmod(folder.c_str(), c.folderMode);
        }
        fs::create_directory(home);
        ASSERT_EQ(chown(home.c_str(), kVictim, kVictim), 0);
        const std::vector<Output> outputs = EveryOutput(shared);
        for (const Output& output : outputs) {
            const fs::path target = home / fs::path(output.file).filename(), link = shared / output.file;
            WriteFile(target, "particles = 7\n");
            ASSERT_EQ(chown(target.c_str(), kVictim, kVictim), 0);
            fs::create_symlink(target, link);
            ASSERT_EQ(lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
        }
        const std::vector<std::string> before = Files(scratch.path);
        for (const Output& output : outputs) {
            const fs::path target = home / fs::path(output.file).filename(), link = shared / output.file;
            Launch launch = LaunchFor(output, shared);
            launch.user = kVictim;
            Ended ended = RunToEnd(launch);
            EXPECT_EQ(ExitCode(ended), c.followed ? 0 : 1) << c.name << ", " << output.file << ": " << ended.messages;
            if (c.followed) {
                EXPECT_NE(ReadFile(target), "particles = 7\n") << c.name << ", " << output.file;
            } else {
                EXPECT_EQ(ReadFile(target), "particles = 7\n") << c.name << ", " << output.file;
                EXPECT_NE(ended.messages.find("cannot write " + link.string() +
                                              ": another user's link in a shared folder, not followed"),
                          std::string::npos)
                    << ended.messages;
            }
            EXPECT_TRUE(fs::is_symlink(link)) << c.name << ", " << output.file;
            EXPECT_EQ(Files(scratch.path), before) << c.name << ", " << output.file;
        }
    }
}

TEST(FullDisk, WhatGoesToAFullDeviceIsReportedNotLost) {
    const std::vector<std::vector<std::string>> commands = {
        {"info"},
        {"prefs"},
        {"prefs", "--json"},
        {"xscreensaver-xml"},
        {"xscreensaver-xml", "--out", "/dev/full"},
        {"render", "--clock", "1:1:1", "--calls", "20", "--trace", "/dev/full"},
        {"render", "--clock", "1:1:1", "--calls", "20", "--trace", "-"},
    };
    for (const auto& args : commands) {
        Launch launch(args);
        // Every write to /dev/full fails with ENOSPC. Buffered output may meet that error only
        // when it is flushed, so a command that ignores the flush would exit with 0.
        launch.output = "/dev/full";
        Ended ended = RunToEnd(launch);
        EXPECT_EQ(ExitCode(ended), 1) << args[0] << " " << args.back();
        EXPECT_NE(ended.messages.find("No space left on device"), std::string::npos) << ended.messages;
    }
}

TEST(Settings, EightProgramsSavingAtOnceLoseNothingAndTheFileAlwaysReads) {
    ScratchFolder config;
    setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
    std::string why;
    const std::string path = SettingsPath(&why).value_or("");
    std::vector<SettingItem> items;
    std::string error;
    ASSERT_TRUE(LoadSettingItems(items, nullptr, &error)) << error;
    // Each program saves its own setting, a new value every time; the last one counts.
    const std::vector<std::string> names = {"particles", "updates", "background", "fade",
                                            "movement",  "colour",  "shape",      "size"};
    constexpr int kSaves = 100;
    auto valueOf = [](size_t program, int save) { return program == 0 ? 1 + save : save % 5; };
    auto indexOf = [&](size_t program) {
        return size_t(std::find_if(items.begin(), items.end(),
                                   [&](const SettingItem& item) { return item.name == names[program]; }) -
                      items.begin());
    };
    std::vector<pid_t> programs;
    for (size_t program = 0; program < names.size(); ++program) {
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            int failures = 0;
            for (int save = 0; save < kSaves; ++save)
                failures +=
                    ShowSettings({names[program] + "=" + ValueText(items[indexOf(program)], valueOf(program, save))},
                                 true) != 0;
            _exit(failures ? 1 : 0);
        }
        programs.push_back(pid);
    }
    // Meanwhile the file is read as a screen saver starting then would read it.
    int reads = 0, broken = 0;
    for (size_t running = programs.size(); running > 0;) {
        SettingValues values;
        std::vector<std::string> warnings;
        if (!ReadSettingsFile(path, items, values, &error, &warnings))
            ADD_FAILURE() << error << " (" << ++broken << ")";
        ++reads;
        running = 0;
        for (pid_t& pid : programs) {
            int status;
            if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
                EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save failed";
                pid = -1;
            }
            running += pid > 0;
        }
    }
    unsetenv("XDG_CONFIG_HOME");
    SettingValues values;
    std::vector<std::string> warnings;
    ASSERT_TRUE(ReadSettingsFile(path, items, values, &error, &warnings)) << error;
    values.resize(items.size());
    for (size_t program = 0; program < names.size(); ++program) {
        size_t index = indexOf(program);
        ASSERT_LT(index, items.size());
        EXPECT_EQ(values[index], valueOf(program, kSaves - 1)) << names[program];
    }
    EXPECT_GT(reads, 0);
    EXPECT_EQ(Files(config.path), std::vector<std::string>({"lumitrail", "lumitrail/settings"}));
}

// With no home folder anywhere (HOME and XDG_CONFIG_HOME empty or relative, a user the
// password database does not know) there is no settings file: never one in the
// current folder.
TEST(Settings, WithoutAHomeFolderThereIsNoSettingsFileAndItIsSaidOnce) {
    constexpr uid_t kUnknown = 65533;
    if (getpwuid(kUnknown)) GTEST_SKIP() << "user " << kUnknown << " is in the password database";
    if (OnPath("setpriv").empty()) GTEST_SKIP() << "no setpriv";
    ScratchFolder folder;
    chmod(folder.path.c_str(), 0777);
    const std::string user = std::to_string(kUnknown);
    const std::string why = "no settings file: neither XDG_CONFIG_HOME nor HOME is an absolute folder, and user " +
                            user + " has no home folder in the password database\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string messages;
    } const cases[] = {
        {{"prefs"}, 0, "lumitrail: warning: " + why},
        {{"prefs", "--set", "particles=5"}, 0, "lumitrail: warning: " + why},
        {{"render", "--calls", "2", "--size", "64x48", "--out", folder.path / "a.png"},
         0,
         "lumitrail: warning: " + why},
        {{"prefs", "--set", "particles=5", "--save"}, 1, "lumitrail prefs: cannot save: " + why},
    };
    // The program starts in the folder, as a user's shell would leave it there.
    const fs::path before = fs::current_path();
    fs::current_path(folder.path);
    for (const Case& c : cases) {
        Launch launch(c.args, {"HOME=.", "XDG_CONFIG_HOME="});
        launch.user = kUnknown;
        Ended ended = RunToEnd(launch);
        EXPECT_EQ(ExitCode(ended), c.status) << c.args.back() << ": " << ended.messages;
        EXPECT_EQ(ended.messages, c.messages) << c.args.back();
    }
    fs::current_path(before);
    EXPECT_EQ(Files(folder.path), std::vector<std::string>{"a.png"});
}

// A stand-in for ffmpeg that takes no frames and ignores every polite signal, and says
// when it has started.
struct StallingEncoder {
    ScratchFolder folder;
    std::string ready = (folder.path / "started").string();

    StallingEncoder() {
        // Ignored signals stay ignored through exec, so sleep inherits the trap. The marker is
        // created after the trap, so once it exists the signals are already ignored. exec keeps
        // the process id, leaving no shell behind as a parent.
        WriteFile(folder.path / "ffmpeg", "#!/bin/sh\ntrap '' TERM INT HUP\n: > \"$READY\"\nexec sleep 30\n");
        chmod((folder.path / "ffmpeg").c_str(), 0755);
    }
    std::vector<std::string> Variables() const {
        // The folder comes first so that a PATH search finds this ffmpeg; the rest of PATH stays
        // because the script needs sleep.
        return {"PATH=" + folder.path.string() + ":" + std::getenv("PATH"), "READY=" + ready};
    }
};

// Whether `ready` says so before a deadline of ten seconds.
bool Before10Seconds(const std::function<bool()>& ready) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    // poll without descriptors serves as a 5 ms sleep; if it is interrupted, the wait is given up
    // as not ready.
    while (!ready())
        if (Clock::now() > deadline || poll(nullptr, 0, 5) < 0) return false;
    return true;
}

TEST(StopSignals, EndARenderWithinASecondWhateverTheEncoderOrAFifosReaderDoes) {
    enum class Stall { Encoder, TraceFifo };
    struct Case {
        Stall stall;
        int signal;
    } const cases[] = {
        {Stall::Encoder, SIGINT},   {Stall::Encoder, SIGTERM},   {Stall::Encoder, SIGHUP},
        {Stall::TraceFifo, SIGINT}, {Stall::TraceFifo, SIGTERM}, {Stall::TraceFifo, SIGHUP},
    };
    for (const Case& c : cases) {
        ScratchFolder out;
        StallingEncoder encoder;
        const std::string fifo = (out.path / "calls.trace").string(), video = (out.path / "v.mp4").string();
        Launch launch({"render", "--seconds", "100", "--size", "320x240"});
        int reader = -1;
        if (c.stall == Stall::Encoder) {
            launch.args.insert(launch.args.end(), {"--out", video});
            launch.variables = encoder.Variables();
        } else {
            // A reader that never reads: once the pipe is full every write waits.
            ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
            reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
            launch.args.insert(launch.args.end(), {"--clock", "1:1:1", "--trace", fifo});
        }
        Child child = Start(launch);
        const bool started = Before10Seconds([&] {
            pollfd fd = {reader, POLLIN, 0};
            return c.stall == Stall::Encoder ? fs::exists(encoder.ready) : poll(&fd, 1, 0) > 0;
        });
        EXPECT_TRUE(started);
        kill(child.pid, c.signal);
        Ended ended = Wait(child, 5);
        if (reader >= 0) close(reader);
        EXPECT_FALSE(ended.timedOut);
        EXPECT_LT(ended.seconds, kStopSeconds) << strsignal(c.signal);
        EXPECT_EQ(KilledBy(ended), c.signal) << ended.messages;
        EXPECT_NE(ended.messages.find(std::string("stopped by SIG") + sigabbrev_np(c.signal)), std::string::npos)
            << ended.messages;
        EXPECT_NE(ended.messages.find("nothing was written"), std::string::npos) << ended.messages;
        // Nothing unfinished is left, and the user's FIFO stays a FIFO.
        EXPECT_EQ(Files(out.path),
                  c.stall == Stall::Encoder ? std::vector<std::string>{} : std::vector<std::string>{"calls.trace"});
    }
}

// Whether a process waits for a lock, as /proc/locks lists the waiters: "N: -> FLOCK
// ADVISORY WRITE PID ...".
bool WaitsForALock(pid_t pid) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);)
        if (line.find("-> FLOCK") != std::string::npos &&
            line.find(" " + std::to_string(pid) + " ") != std::string::npos)
            return true;
    return false;
}

// A stop while a file is being written drops it: nothing is left but what was there.
TEST(StopSignals, EndAReplayOrASaveWithTheOldFileAndNoTemporaryFile) {
    ScratchFolder folder;
    const fs::path& d = folder.path;
    WriteFile(d / "huge.trace", "context.create\ncontext.bind 8192 8192\n");
    WriteFile(d / "huge.png", "old");
    WriteFile(d / "lumitrail/settings", "particles = 7\n");
    const std::vector<std::string> before = Files(d);
    // A writer of ours at work: its temporary file is there.
    const auto writing = [&](pid_t) {
        for (const auto& entry : fs::directory_iterator(d))
            if (entry.path().filename().string().starts_with(".huge.png.")) return true;
        return false;
    };
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int signal;
        std::function<bool(pid_t)> ready;
        const char* message;
    } const cases[] = {
        {"replay writing a large picture",
         {"replay", d / "huge.trace", "--out", d / "huge.png"},
         SIGINT,
         writing,
         "lumitrail replay: stopped by SIGINT; nothing was written\n"},
        {"prefs --save waiting for the settings lock",
         {"prefs", "--set", "particles=99", "--save"},
         SIGTERM,
         WaitsForALock,
         "lumitrail prefs: stopped by SIGTERM; the settings file is as it was\n"},
    };
    // Another program saving, which holds the lock for the whole test.
    const int lock = open((d / "lumitrail").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    for (const Case& c : cases) {
        Child child = Start(Launch(c.args, {"XDG_CONFIG_HOME=" + d.string()}));
        EXPECT_TRUE(Before10Seconds([&] { return c.ready(child.pid); })) << c.name;
        kill(child.pid, c.signal);
        Ended ended = Wait(child, 10);
        EXPECT_EQ(KilledBy(ended), c.signal) << c.name << ": " << ended.messages;
        EXPECT_NE(ended.messages.find(c.message), std::string::npos) << c.name << ": " << ended.messages;
        EXPECT_EQ(Files(d), before) << c.name;
    }
    close(lock);
    EXPECT_EQ(ReadFile(d / "huge.png"), "old");
    EXPECT_EQ(ReadFile(d / "lumitrail/settings"), "particles = 7\n");
}

// Standard output as a picture's destination, whatever the shell made of it.
TEST(StandardOutput, TakesAPictureDownAPipeIntoAFileAndOntoATerminal) {
    ScratchFolder folder;
    const fs::path trace = folder.path / "t.trace", reference = folder.path / "reference.png";
    const std::vector<std::string> render = {"render", "--clock", "1:1:1", "--calls", "2", "--size", "64x48"};
    std::vector<std::string> traced = render;
    traced.insert(traced.end(), {"--trace", trace});
    ASSERT_EQ(ExitCode(RunToEnd(Launch(traced))), 0);
    ASSERT_EQ(ExitCode(RunToEnd(Launch({"replay", trace, "--out", reference}))), 0);
    const std::string picture = ReadFile(reference), file = folder.path / "shell.out";
    std::vector<std::string> rendered = render;
    rendered.insert(rendered.end(), {"--out", "/dev/stdout"});
    enum class Into { Pipe, File, FileAddedTo, Terminal };
    struct Case {
        const char* name;
        Into into;
        std::vector<std::string> args;
    } const cases[] = {
        {"replay down a pipe", Into::Pipe, {"replay", trace, "--out", "/dev/stdout"}},
        {"render down a pipe", Into::Pipe, rendered},
        {"replay into a file", Into::File, {"replay", trace, "--out", "/dev/stdout"}},
        {"replay added to a file", Into::FileAddedTo, {"replay", trace, "--out", "/dev/stdout"}},
        {"replay onto a terminal", Into::Terminal, {"replay", trace, "--out", "/dev/stdout"}},
    };
    for (const Case& c : cases) {
        // The test's end of standard output, and the program's.
        int ours = -1, theirs = -1;
        if (c.into == Into::Pipe) {
            int ends[2];
            ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
            ours = ends[0];
            theirs = ends[1];
        } else if (c.into == Into::Terminal) {
            ours = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_TRUE(ours >= 0 && grantpt(ours) == 0 && unlockpt(ours) == 0);
            theirs = open(ptsname(ours), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            termios raw;
            tcgetattr(theirs, &raw);
            cfmakeraw(&raw);  // bytes as they are, "\n" without a "\r"
            tcsetattr(theirs, TCSANOW, &raw);
        } else {
            WriteFile(file, c.into == Into::FileAddedTo ? "head;" : "stale");
            theirs = open(file.c_str(), O_WRONLY | O_CLOEXEC | (c.into == Into::File ? O_TRUNC : O_APPEND));
        }
        Launch launch(c.args);
        launch.outputDescriptor = theirs;
        Ended ended = RunToEnd(launch);
        close(theirs);
        EXPECT_EQ(ExitCode(ended), 0) << c.name << ": " << ended.messages;
        std::string got;
        if (ours >= 0) {
            fcntl(ours, F_SETFL, O_NONBLOCK);
            char buffer[4096];
            for (ssize_t n; (n = read(ours, buffer, sizeof buffer)) > 0;) got.append(buffer, size_t(n));
            close(ours);
        } else {
            got = ReadFile(file);
        }
        EXPECT_TRUE(got == (c.into == Into::FileAddedTo ? "head;" + picture : picture)) << c.name;
        EXPECT_EQ(Files(folder.path), (ours >= 0 ? std::vector<std::string>{"reference.png", "t.trace"}
                                                 : std::vector<std::string>{"reference.png", "shell.out", "t.trace"}))
            << c.name;
        fs::remove(file);
    }
}

// Frames in ffmpeg's probe of a video, -1 when it cannot be read.
int64_t FramesIn(const fs::path& video) {
    // -count_frames makes ffprobe decode the stream and count, independently of any total in the
    // file's header; the csv form leaves a bare number to scan.
    const std::string command =
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=nb_read_frames -of csv=p=0 '" +
        video.string() + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    long long frames = -1;
    if (pipe && std::fscanf(pipe, "%lld", &frames) != 1) frames = -1;
    if (pipe) pclose(pipe);
    return frames;
}

// The frames a stopped render's message says a video holds: "PATH holds the first N
// frames", or "..., PATH, ... hold(s) the N frames rendered" after "stopped by SIGx
// after N of"; -1 when it does not name the video.
int64_t NamedFrames(const std::string& messages, const fs::path& video) {
    long long frames = -1, calls = -1;
    const size_t named = messages.find(video.string() + " holds the first ");
    if (named != std::string::npos) {
        std::sscanf(messages.c_str() + named + video.string().size(), " holds the first %lld", &frames);
        return frames;
    }
    const size_t at = messages.find(" after ");
    if (at == std::string::npos || std::sscanf(messages.c_str() + at, " after %lld", &calls) != 1) return -1;
    const size_t all = messages.find(" the " + std::to_string(calls) + " frames rendered");
    return all != std::string::npos && messages.find(video.string()) < all ? calls : -1;
}

// Frames still on their way to the encoder when a stop comes are dropped, not half
// written: each video kept holds whole frames, as many as the message says.
TEST(StopSignals, AVideoKeptAfterAStopHoldsTheFramesItsMessageNames) {
    if (std::system("ffprobe -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no ffprobe";
    ScratchFolder out;
    const fs::path mp4 = out.path / "v.mp4", webm = out.path / "v.webm";
    Child child = Start(Launch({"render", "--seconds", "600", "--size", "160x120", "--out", mp4, "--out", webm}));
    // Once ffmpeg has written the start of both files, frames are on their way.
    const bool started = Before10Seconds([&] {
        int begun = 0;
        for (const auto& entry : fs::directory_iterator(out.path)) begun += entry.file_size() > 0;
        return begun == 2;
    });
    EXPECT_TRUE(started);
    kill(child.pid, SIGINT);
    Ended ended = Wait(child, 5);
    EXPECT_EQ(KilledBy(ended), SIGINT) << ended.messages;
    ASSERT_EQ(Files(out.path), std::vector<std::string>({"v.mp4", "v.webm"})) << ended.messages;
    long long calls = 0, frames = 0;
    ASSERT_EQ(std::sscanf(ended.messages.c_str(), "lumitrail render: stopped by SIGINT after %lld", &calls), 1)
        << ended.messages;
    for (const fs::path& video : {mp4, webm}) {
        frames = NamedFrames(ended.messages, video);
        EXPECT_GT(frames, 0) << ended.messages;
        EXPECT_LE(frames, calls) << ended.messages;
        EXPECT_EQ(FramesIn(video), frames) << video << ": " << ended.messages;
    }
}

// A size beyond the system's limits is no lack of memory: the message says the limit.
TEST(Limits, APictureLargerThanTheSystemMakesIsRefusedWithTheLimit) {
    ScratchFolder folder;
    WriteFile(folder.path / "wide.trace", "context.create\ncontext.bind 16385 1\n");
    const std::string cap = "the largest picture is 16384 pixels a side and 67108864 pixels in all";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    } const cases[] = {
        {{"render", "--size", "16384x8192", "--out", folder.path / "a.png"},
         2,
         "lumitrail render: --size 16384x8192 is too large: " + cap + "\n"},
        {{"render", "--size", "16385x3", "--out", folder.path / "a.png"},
         2,
         "lumitrail render: --size 16385x3 is too large: " + cap + "\n"},
        {{"replay", folder.path / "wide.trace", "--out", folder.path / "a.png"},
         1,
         "lumitrail replay: " + (folder.path / "wide.trace").string() +
             ":2: the bitmap size is out of range (from 1 to 16384 pixels a side)\n"},
    };
    for (const Case& c : cases) {
        const Ended ended = RunToEnd(Launch(c.args));
        EXPECT_EQ(ExitCode(ended), c.status) << ended.messages;
        EXPECT_EQ(ended.messages, c.message);
    }
    EXPECT_EQ(Files(folder.path), std::vector<std::string>{"wide.trace"});
}

// A stop signal at any moment of a render, from before the signals are caught to the
// writing of the last output: the process ends by that signal within a second, and
// each output is as it was (an old file whole, a FIFO a FIFO) or complete and named in
// the message: a picture that reads, a video that holds at least one frame and the
// frames named. No temporary file is left.
TEST(StopSignals, AtAnyMomentARenderEndsByTheSignalAndKeepsOnlyWhatItNames) {
    struct Case {
        const char* name;
        std::vector<std::string> args, outputs;
        int longestDelay;  // milliseconds
    } const cases[] = {
        // The encoder's start, where the first frame is on its way.
        {"a video", {"--calls", "60", "--size", "320x240"}, {"old.mp4"}, 100},
        {"large pictures", {"--size", "2048x2048"}, {"a.png", "b.png", "c.png"}, 300},
        {"every kind", {"--calls", "30", "--size", "320x240", "--clock", "1:1:1"}, {"p.png", "v.webm", "t.trace"}, 300},
        {"a picture into a FIFO nobody reads", {"--size", "64x64"}, {"fifo.png"}, 300},
    };
    const int signals[] = {SIGINT, SIGTERM, SIGHUP};
    std::mt19937 random(std::random_device{}());
    for (const Case& c : cases)
        for (int run = 0; run < 8; ++run) {
            ScratchFolder out;
            Launch launch({"render"});
            launch.args.insert(launch.args.end(), c.args.begin(), c.args.end());
            for (const std::string& name : c.outputs) {
                const fs::path path = out.path / name;
                launch.args.insert(launch.args.end(), {name.ends_with(".trace") ? "--trace" : "--out", path});
                if (name.starts_with("fifo")) ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
                else WriteFile(path, "old");
            }
            const int signal = signals[run % 3];
            const int delay = std::uniform_int_distribution<int>(0, c.longestDelay)(random);
            SCOPED_TRACE(std::string(c.name) + ", SIG" + sigabbrev_np(signal) + " after " + std::to_string(delay) +
                         " ms");
            Child child = Start(launch);
            poll(nullptr, 0, delay);
            kill(child.pid, signal);
            Ended ended = Wait(child, 5);
            EXPECT_LT(ended.seconds, kStopSeconds);
            // On a busy machine a short run may end before the signal: then all of it is there.
            const bool finished = ExitCode(ended) == 0;
            if (!finished) {
                EXPECT_EQ(KilledBy(ended), signal) << ended.messages;
            }
            if (!ended.messages.empty()) {
                EXPECT_NE(ended.messages.find(std::string("stopped by SIG") + sigabbrev_np(signal)), std::string::npos)
                    << ended.messages;
            }
            std::vector<std::string> names = c.outputs;
            std::sort(names.begin(), names.end());
            EXPECT_EQ(Files(out.path), names) << ended.messages;
            for (const std::string& name : c.outputs) {
                const fs::path path = out.path / name;
                const bool kept = finished || ended.messages.find(path.string()) != std::string::npos;
                if (name.starts_with("fifo")) {
                    EXPECT_TRUE(fs::is_fifo(path));
                } else if (!kept) {
                    EXPECT_TRUE(ReadFile(path) == "old") << name << " was replaced unnamed: " << ended.messages;
                } else if (name.ends_with(".png")) {
                    Picture picture;
                    std::string error;
                    EXPECT_TRUE(ReadPng(path, &picture, &error)) << error;
                } else if (!name.ends_with(".trace")) {
                    const int64_t frames = finished ? FramesIn(path) : NamedFrames(ended.messages, path);
                    EXPECT_GT(frames, 0) << ended.messages;
                    EXPECT_EQ(FramesIn(path), frames) << ended.messages;
                } else {
                    EXPECT_NE(ReadFile(path).find("context.destroy"), std::string::npos) << name;
                }
            }
        }
}

// Under nohup, or as a shell's background job, a signal ignored from the start stays
// ignored: the render goes to its end and writes what it was asked for.
TEST(StopSignals, ASignalIgnoredFromTheStartStaysIgnored) {
    for (int signal : {SIGHUP, SIGINT}) {
        ScratchFolder out;
        const fs::path fifo = out.path / "calls.trace", png = out.path / "last.png";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        Launch launch(
            {"render", "--clock", "1:1:1", "--calls", "100", "--size", "64x64", "--trace", fifo, "--out", png});
        launch.ignored = {signal};
        Child child = Start(launch);
        // The trace's first lines: the run is under way, and it fills the pipe long
        // before its end, so that the signal comes while it runs.
        EXPECT_TRUE(Before10Seconds([&] {
            pollfd fd = {reader, POLLIN, 0};
            return poll(&fd, 1, 0) > 0;
        }));
        kill(child.pid, signal);
        char buffer[65536];
        for (;;) {
            pollfd fd = {reader, POLLIN, 0};
            if (poll(&fd, 1, 10000) <= 0 || read(reader, buffer, sizeof buffer) <= 0) break;
        }
        close(reader);
        Ended ended = Wait(child, 30);
        EXPECT_EQ(ExitCode(ended), 0) << strsignal(signal) << ": " << ended.messages;
        EXPECT_TRUE(fs::exists(png)) << strsignal(signal);
    }
}

// An X server of the test's own, at a display number far above those other X servers
// of the machine take first; no pid when Xvfb is missing or no number was free.
// Xlib's own header defines None and Status, which GoogleTest's headers use as names.
extern "C" {
struct _XDisplay;
_XDisplay* XOpenDisplay(const char* name);
int XCloseDisplay(_XDisplay* display);
}

struct XServer {
    pid_t pid = -1;
    std::string display;
    std::string lock;  // the server's lock file, held once it was killed

    XServer() {
        std::mt19937 random(std::random_device{}());
        // On a machine busy with other servers one that has said it is ready may still
        // take no connection (seen in full runs, cause unknown): a while later, at
        // another number, one does.
        for (int attempt = 0; attempt < 20 && display.empty(); ++attempt) {
            if (attempt > 0) poll(nullptr, 0, 100);
            Start(":" + std::to_string(std::uniform_int_distribution<int>(400, 899)(random)));
        }
    }
    // Xvfb writes the number to the descriptor once it takes connections.
    void Start(const std::string& number) {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return;
        const std::string fd = std::to_string(ends[1] + 100);
        pid = fork();
        if (pid == 0) {
            dup2(ends[1], ends[1] + 100);
            int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDERR_FILENO);
            execlp("Xvfb", "Xvfb", number.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten",
                   "tcp", "-noreset", nullptr);
            _exit(127);
        }
        close(ends[1]);
        char written[16] = {};
        pollfd ready = {ends[0], POLLIN, 0};
        if (poll(&ready, 1, 10000) > 0 && read(ends[0], written, sizeof written - 1) > 0) display = number;
        close(ends[0]);
        // Ready is not yet reachable on a busy machine where other servers come and go:
        // a server that takes no connection is passed over for another number.
        if (!display.empty()) {
            _XDisplay* probe = XOpenDisplay(display.c_str());
            if (probe) XCloseDisplay(probe);
            if (!probe) display.clear();
        }
        if (display.empty()) Kill();
    }
    ~XServer() {
        Kill();
        if (!lock.empty()) unlink(lock.c_str());
    }
    // As a crash would end it. Its lock file is taken over by this process first and
    // held until the end, so that no other X server of the machine starts at that
    // number and takes in a program that meant to reach this one.
    void Kill() {
        if (pid <= 0) return;
        if (!display.empty()) {
            lock = "/tmp/.X" + display.substr(1) + "-lock";
            char text[16];
            std::snprintf(text, sizeof text, "%10d\n", int(getpid()));
            WriteFile(lock, text);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

// The X server going away at any moment of a window's life, its start among them
// (where the GL library, driven by SDL, faulted under it): one line and exit 1.
TEST(LostDisplay, ARunWhoseXServerGoesAwayAtAnyMomentSaysSoAndExits1) {
    if (std::system("command -v Xvfb > /dev/null") != 0) GTEST_SKIP() << "no Xvfb";
    std::mt19937 random(std::random_device{}());
    for (int run = 0; run < 30; ++run) {
        XServer server;
        // After many servers were killed, a two-core machine has at times given no new
        // one that takes connections for seconds (cause unknown, not the program's):
        // the moments tried by then stand.
        if (server.pid <= 0 && run >= 10) break;
        if (server.pid <= 0) GTEST_SKIP() << "no X server that takes connections could be started";
        const int delay = std::uniform_int_distribution<int>(0, 300)(random);
        SCOPED_TRACE("the server killed after " + std::to_string(delay) + " ms");
        Child child = Start(Launch({"run", "--seconds", "5"}, {"DISPLAY=" + server.display}));
        poll(nullptr, 0, delay);
        server.Kill();
        Ended ended = Wait(child, 10);
        EXPECT_EQ(KilledBy(ended), 0);
        EXPECT_EQ(ExitCode(ended), 1) << ended.messages;
        // Gone before the program reached it, the display could not be opened at all.
        const bool said = ended.messages == "lumitrail: the display went away\n" ||
                          ended.messages.find("cannot open the display " + server.display) != std::string::npos;
        EXPECT_TRUE(said) << ended.messages;
    }
}

// The window and the hack end as the parent asked: by the signal, after their clean-up.
// A user's own run that inherited XSCREENSAVER_WINDOW from a session is no hack.
TEST(LostDisplay, ARunEndsByTheStopSignalAndIgnoresAnInheritedSaverWindow) {
    if (std::system("command -v Xvfb > /dev/null") != 0) GTEST_SKIP() << "no Xvfb";
    // What each run ended with; a run that found no display at all says nothing of
    // this (the machine's server went away under it) and is tried on a new server.
    struct Outcome {
        std::vector<Ended> plain, hack, stopped;
    };
    const auto lostServer = [](const std::vector<Ended>& runs) {
        return std::any_of(runs.begin(), runs.end(), [](const Ended& ended) {
            return ended.messages.find("cannot open the display") != std::string::npos;
        });
    };
    Outcome outcome;
    for (int attempt = 0; attempt < 3; ++attempt) {
        XServer server;
        if (server.pid <= 0) GTEST_SKIP() << "no X server that takes connections could be started";
        const std::string display = "DISPLAY=" + server.display;
        outcome = {};
        for (const char* inherited : {"", "junk", "0x1"})
            outcome.plain.push_back(
                RunToEnd(Launch({"run", "--calls", "3"}, {display, std::string("XSCREENSAVER_WINDOW=") + inherited})));
        outcome.hack.push_back(RunToEnd(Launch({"--root", "--calls", "3"}, {display, "XSCREENSAVER_WINDOW=junk"})));
        for (const std::vector<std::string>& args : {std::vector<std::string>{"run"}, {"--root"}}) {
            Launch launch(args, {display});
            launch.args.insert(launch.args.end(), {"--seconds", "30"});
            Child child = Start(launch);
            poll(nullptr, 0, 500);
            kill(child.pid, SIGTERM);
            outcome.stopped.push_back(Wait(child, 5));
        }
        if (!lostServer(outcome.plain) && !lostServer(outcome.stopped)) break;
    }
    for (const Ended& ended : outcome.plain) EXPECT_EQ(ExitCode(ended), 0) << ended.messages;
    EXPECT_EQ(ExitCode(outcome.hack[0]), 1);
    for (const Ended& ended : outcome.stopped) EXPECT_EQ(KilledBy(ended), SIGTERM) << ended.messages;
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(LowMemory, ALargePictureUnderAnAddressSpaceLimitIsReportedWithItsSize) {
    ScratchFolder folder;
    WriteFile(folder.path / "big.trace", "context.create\ncontext.bind 16384 16384\n");
    struct Case {
        std::vector<std::string> args;
        rlim_t mebibytes;
        std::string message;
    } const cases[] = {
        {{"render", "--clock", "1:1:1", "--size", "8192x8192", "--out", folder.path / "big.png"},
         200,
         "lumitrail render: cannot make a 8192x8192 picture (no memory for 256 MiB)\n"},
        {{"replay", folder.path / "big.trace", "--out", folder.path / "big.png"},
         768,
         "lumitrail replay: " + (folder.path / "big.trace").string() +
             ":2: no memory for a 16384x16384 bitmap (1024 MiB)\n"},
    };
    for (const Case& c : cases) {
        Launch launch(c.args);
        launch.addressSpace = c.mebibytes << 20;
        Ended ended = RunToEnd(launch);
        EXPECT_EQ(ExitCode(ended), 1) << ended.messages;  // not 134, an abort
        EXPECT_EQ(ended.messages, c.message);
    }
    EXPECT_EQ(Files(folder.path), std::vector<std::string>{"big.trace"});
}

// A bind lets go of the picture it replaces before it makes its own: three pictures of
// 256 MiB one after the other fit where two at once would not.
TEST(LowMemory, ReplayHoldsOneBoundPictureAtATime) {
    ScratchFolder folder;
    WriteFile(folder.path / "binds.trace",
              "context.create\ncontext.bind 8192 8192\ncontext.bind 8192 8191\n"
              "context.bind 8192 8192\ncontext.bind 8 8\n");
    Launch launch({"replay", folder.path / "binds.trace", "--out", folder.path / "small.png"});
    launch.addressSpace = rlim_t(400) << 20;
    const Ended ended = RunToEnd(launch);
    EXPECT_EQ(ExitCode(ended), 0) << ended.messages;
    EXPECT_EQ(Files(folder.path), std::vector<std::string>({"binds.trace", "small.png"}));
}

// The memory the module and the system share grows as it is used: under an address-space
// limit a full-HD picture has the rest, whatever the limit (a region that took the
// largest part free at start left too little under some).
TEST(LowMemory, AFullHdRenderWorksUnderAddressSpaceLimits) {
    ScratchFolder folder;
    for (const rlim_t kib : {100000, 200000, 300000, 400000}) {
        Launch launch({"render", "--clock", "1:1:1", "--size", "1920x1080", "--out", folder.path / "hd.png"});
        launch.addressSpace = kib << 10;
        const Ended ended = RunToEnd(launch);
        EXPECT_EQ(ExitCode(ended), 0) << "ulimit -v " << kib << ": " << ended.messages;
    }
    EXPECT_EQ(Files(folder.path), std::vector<std::string>{"hd.png"});
}
#endif

TEST(ClosedStreams, FfmpegsMessageArrivesWithStandardInputAndOutputClosed) {
    ScratchFolder folder;
    WriteFile(folder.path / "bin/ffmpeg", "#!/bin/sh\necho 'bad things' >&2\nexit 3\n");
    chmod((folder.path / "bin/ffmpeg").c_str(), 0755);
    Launch launch({"render", "--calls", "1", "--size", "64x48", "--out", folder.path / "v.mp4"},
                  {"PATH=" + (folder.path / "bin").string() + ":" + std::getenv("PATH")});
    // Pipes the program makes for ffmpeg can now land on descriptors 0 and 1, the very numbers a
    // child's standard streams use, and the message must still get through.
    launch.closeStandardStreams = true;
    Ended ended = RunToEnd(launch);
    EXPECT_EQ(ExitCode(ended), 1);
    EXPECT_EQ(ended.messages,
              "lumitrail render: " + (folder.path / "v.mp4").string() + ": ffmpeg failed: bad things\n");
}

}  // namespace
