// The settings' file on a POSIX system: its path from the XDG variables, HOME or the
// password database, and the lock on its folder, which flock holds and /proc/locks
// names the holder of.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/command_line/user_settings.h"
#include "host/core/files.h"

namespace {

volatile sig_atomic_t lockTimerRang = 0;
void RingLockTimer(int) { lockTimerRang = 1; }

// Who holds the lock on the folder open at `fd`, as far as /proc/locks says: the
// process that took it and its command line.
std::string LockHolder(int fd) {
    struct stat folder;
    std::ifstream locks("/proc/locks");
    if (fstat(fd, &folder) != 0 || !locks) return "the kernel does not say which program holds it";
    for (std::string line; std::getline(locks, line);) {
        // "1: FLOCK  ADVISORY  WRITE 4242 00:2d:1234 0 EOF"; a waiter's line has "->".
        std::istringstream fields(line);
        std::string number, kind, advisory, mode, where;
        long pid = 0;
        unsigned device = 0, unit = 0;  // the device's major and minor numbers
        unsigned long long inode = 0;
        if (!(fields >> number >> kind >> advisory >> mode >> pid >> where) || kind != "FLOCK" ||
            std::sscanf(where.c_str(), "%x:%x:%llu", &device, &unit, &inode) != 3 || device != major(folder.st_dev) ||
            unit != minor(folder.st_dev) || inode != folder.st_ino || pid <= 0)
            continue;
        const std::string process = "/proc/" + std::to_string(pid);
        // The lock goes with the open folder, which a program it started may have kept.
        if (access(process.c_str(), F_OK) != 0)
            return "taken by process " + std::to_string(pid) + ", which has ended: a program it started holds it";
        std::ifstream commandLine(process + "/cmdline", std::ios::binary);
        std::string words(200, '\0');
        commandLine.read(words.data(), std::streamsize(words.size()));
        words.resize(size_t(commandLine.gcount()));
        while (!words.empty() && words.back() == '\0') words.pop_back();
        std::replace(words.begin(), words.end(), '\0', ' ');
        return "held by process " + std::to_string(pid) + (words.empty() ? "" : ", " + Printable(words));
    }
    return "the kernel does not say which program holds it";
}

}  // namespace

BuiltInLanguage::BuiltInLanguage(const char* locale) {
    if (const char* value = std::getenv("LC_ALL")) saved_ = value;
    setenv("LC_ALL", locale, 1);
}

BuiltInLanguage::~BuiltInLanguage() {
    if (saved_) setenv("LC_ALL", saved_->c_str(), 1);
    else unsetenv("LC_ALL");
}

std::optional<std::string> SettingsPath(std::string* why) {
    // Relative paths are no base for settings: they would follow the current folder.
    auto absolute = [](const char* path) { return path && path[0] == '/'; };
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (absolute(config)) return std::string(config) + "/lumitrail/settings";
    const char* home = std::getenv("HOME");
    if (!absolute(home)) {
        const passwd* entry = getpwuid(getuid());
        home = entry ? entry->pw_dir : nullptr;
    }
    if (absolute(home)) return std::string(home) + "/.config/lumitrail/settings";
    *why = "no settings file: neither XDG_CONFIG_HOME nor HOME is an absolute folder, and user " +
           std::to_string(getuid()) + " has no home folder in the password database";
    return std::nullopt;
}

SettingsLock::~SettingsLock() {
    if (fd_ >= 0) close(fd_);  // which releases the lock
}

bool SettingsLock::Take(const std::string& path, std::chrono::milliseconds wait, std::string* error) {
    if (!MakeFolders(path, error)) return false;
    const std::string folder = FolderOf(path);
    fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
    if (fd_ < 0 || errno != EWOULDBLOCK) {
        *error = folder + ": cannot be locked (" + std::strerror(errno) + ")";
        return false;
    }
    // A waiting flock, which the kernel lists as the lock's waiter, that a timer ends
    // a few times a second to look at the clock; any other signal (a stop) ends it.
    // Another save takes milliseconds: only a longer wait is worth a word.
    constexpr std::chrono::milliseconds kTick{200};
    struct sigaction ring = {}, old;
    ring.sa_handler = RingLockTimer;  // without SA_RESTART: the ring ends the wait
    sigemptyset(&ring.sa_mask);
    sigaction(SIGALRM, &ring, &old);
    const long tick = long(std::min(wait, kTick).count()) * 1000;
    itimerval timer = {{tick / 1000000, tick % 1000000}, {tick / 1000000, tick % 1000000}}, off = {};
    setitimer(ITIMER_REAL, &timer, nullptr);
    const auto start = std::chrono::steady_clock::now();
    bool locked = false, late = false;
    for (bool said = false; !locked && !late;) {
        lockTimerRang = 0;
        locked = flock(fd_, LOCK_EX) == 0;
        if (!locked && (errno != EINTR || !lockTimerRang)) break;
        late = std::chrono::steady_clock::now() - start >= wait;
        if (!locked && !late && !said)
            std::fprintf(stderr, "lumitrail prefs: waiting for another program saving settings...\n");
        said = true;
    }
    const int reason = errno;
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old, nullptr);
    if (locked) return true;
    char waited[32];
    std::snprintf(waited, sizeof waited, "%g s", double(wait.count()) / 1000);
    *error = late ? folder + ": another program has been saving settings for " + waited + " (" + LockHolder(fd_) +
                        "); nothing was saved"
                  : folder + ": cannot be locked (" + std::strerror(reason) + ")";
    return false;
}
