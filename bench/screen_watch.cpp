// screen_watch: starts a program on an X display and watches it from outside, the same
// way for any program (ours or another screen saver), for bench/present.sh:
//   - first: milliseconds from just before its exec to the first picture on the screen,
//     which is the first pixel that is not black (the watcher blacks the root window
//     first). The moment is when the X server's report of the drawing that put it there
//     came in (a damage event, read on a connection and a thread of their own), not
//     when the watcher looked;
//   - then, over the next SECONDS: the processor time of the program and of the X server
//     (--server PID), the program's wake-ups (the times its threads went to sleep,
//     which is what waking costs), its resident memory halfway (steady) and its peak at
//     the end.
//
//   screen_watch [--seconds S] [--server PID] [--timeout T] [--ends] -- PROGRAM ARGS...
//
// One line on standard output, after the program's own:
//   watch: first MS seconds S cpu S server S wakeups N steady KB peak KB
// with "-" for what could not be seen (no picture within T seconds, default 10, after
// which the window starts anyway; a program gone before the end). The program is ended
// by SIGTERM at the end of the window, or, with --ends, waited for (it stops by itself).
// The exit status is 1 where the program failed: an error status, or a signal the
// watcher did not send.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace {

struct Options {
    double seconds = 2;
    double timeout = 10;
    pid_t server = 0;
    bool ends = false;
    char** program = nullptr;
};

bool ParseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") {
            if (i + 1 < argc) options.program = argv + i + 1;
            return options.program != nullptr;
        }
        if (arg == "--ends") {
            options.ends = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        char* end = nullptr;
        const double number = std::strtod(value, &end);
        if (end == value || *end || number < 0) return false;
        if (arg == "--seconds") options.seconds = number;
        else if (arg == "--timeout") options.timeout = number;
        else if (arg == "--server") options.server = pid_t(number);
        else return false;
    }
    return false;
}

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void SleepUntil(double moment) {
    for (double left = moment - Now(); left > 0; left = moment - Now()) usleep(useconds_t(left * 1e6));
}

// User and system time of a process so far, in seconds; none once it is gone.
std::optional<double> CpuOf(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t name = text.rfind(')');
    if (name == std::string::npos) return std::nullopt;
    std::istringstream fields(text.substr(name + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int k = 3; k <= 15 && fields >> field; ++k) {
        if (k == 14) user = std::stoull(field);
        if (k == 15) system = std::stoull(field);
    }
    if (!fields) return std::nullopt;
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

// A "Vm...:" line of /proc/PID/status in kB; none once the process is gone.
std::optional<double> MemoryOf(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, key.size() + 1, key + ":") == 0) return std::atof(line.c_str() + key.size() + 1);
    return std::nullopt;
}

// The voluntary context switches of the process's threads so far (of those alive
// now); none once it is gone.
std::optional<double> WakeupsOf(pid_t pid) {
    std::error_code error;
    std::optional<double> sum;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "status");
        for (std::string line; std::getline(in, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) sum = sum.value_or(0) + std::atof(line.c_str() + 24);
    }
    return sum;
}

// Whether any pixel of the rectangle of the root window is not black.
bool Lit(Display* display, Window root, int x, int y, int width, int height) {
    XImage* image = XGetImage(display, root, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return false;
    bool lit = false;
    for (int row = 0; row < image->height && !lit; ++row)
        for (int column = 0; column < image->width && !lit; ++column)
            lit = (XGetPixel(image, column, row) & 0xFFFFFF) != 0;
    XDestroyImage(image);
    return lit;
}

// The root window made black, with nothing pending.
void Blacken(Display* display, Window root) {
    XSetWindowBackground(display, root, BlackPixel(display, DefaultScreen(display)));
    XClearWindow(display, root);
    XSync(display, False);
}

// Whether the child has not ended yet (it stays waitable).
bool Running(pid_t child) {
    siginfo_t info{};
    return waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// A damaged rectangle of the root window, and when the report of it came in.
struct Drawing {
    int x = 0, y = 0, width = 0, height = 0;
    double when = 0;
};

// The damage reports of the root window, stamped as they come in on a connection and a
// thread of their own: a look at the screen takes a round trip on the other connection,
// and the reports that come meanwhile must not wait for it to be stamped.
struct Reports {
    Display* display = nullptr;
    int eventBase = 0;
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<Drawing> drawings;
    std::atomic<bool> stop{false};
};

void ReadReports(Reports& reports) {
    pollfd poller{ConnectionNumber(reports.display), POLLIN, 0};
    while (!reports.stop) {
        poll(&poller, 1, 10);
        while (XPending(reports.display)) {
            const double when = Now();
            XEvent event;
            XNextEvent(reports.display, &event);
            if (event.type != reports.eventBase + XDamageNotify) continue;
            const XRectangle& area = reinterpret_cast<const XDamageNotifyEvent&>(event).area;
            {
                std::lock_guard<std::mutex> lock(reports.mutex);
                reports.drawings.push_back({area.x, area.y, area.width, area.height, when});
            }
            reports.ready.notify_one();
        }
    }
}

// Seconds from `start` to the first report of a drawing that lit a pixel, or none
// within the timeout or before the program ended.
std::optional<double> FirstPicture(Display* display, Window root, Reports& reports, double start, double timeout,
                                   pid_t child) {
    const int width = DisplayWidth(display, DefaultScreen(display));
    const int height = DisplayHeight(display, DefaultScreen(display));
    while (Now() < start + timeout && Running(child)) {
        Drawing drawing;
        {
            std::unique_lock<std::mutex> lock(reports.mutex);
            if (!reports.ready.wait_for(lock, std::chrono::milliseconds(20), [&] { return !reports.drawings.empty(); }))
                continue;
            drawing = reports.drawings.front();
            reports.drawings.pop_front();
        }
        const int x0 = std::max(0, drawing.x), y0 = std::max(0, drawing.y);
        const int x1 = std::min(width, drawing.x + drawing.width), y1 = std::min(height, drawing.y + drawing.height);
        if (x1 > x0 && y1 > y0 && Lit(display, root, x0, y0, x1 - x0, y1 - y0)) return drawing.when - start;
    }
    return std::nullopt;
}

std::string Field(std::optional<double> value, double scale, const char* format) {
    if (!value) return "-";
    char text[32];
    std::snprintf(text, sizeof text, format, *value * scale);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fputs("usage: screen_watch [--seconds S] [--server PID] [--timeout T] [--ends] -- PROGRAM ARGS...\n",
                   stderr);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    Reports reports;
    reports.display = XOpenDisplay(nullptr);
    if (!display || !reports.display) {
        std::fputs("screen_watch: cannot open the display\n", stderr);
        return 1;
    }
    fcntl(ConnectionNumber(display), F_SETFD, FD_CLOEXEC);
    fcntl(ConnectionNumber(reports.display), F_SETFD, FD_CLOEXEC);
    int damageError = 0;
    if (!XDamageQueryExtension(reports.display, &reports.eventBase, &damageError)) {
        std::fputs("screen_watch: the X server has no DAMAGE extension\n", stderr);
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    Blacken(display, root);
    Damage damage = XDamageCreate(reports.display, root, XDamageReportRawRectangles);
    XSync(reports.display, False);
    std::thread reader(ReadReports, std::ref(reports));

    std::fflush(stdout);
    const double start = Now();
    const pid_t child = fork();
    if (child == 0) {
        execvp(options.program[0], options.program);
        std::fprintf(stderr, "screen_watch: cannot run %s: %s\n", options.program[0], std::strerror(errno));
        _exit(127);
    }
    if (child < 0) return 1;
    const std::optional<double> first = FirstPicture(display, root, reports, start, options.timeout, child);
    reports.stop = true;
    reader.join();
    XDamageDestroy(reports.display, damage);
    XSync(reports.display, False);

    const double from = Now();
    const std::optional<double> cpu0 = CpuOf(child), server0 = CpuOf(options.server), wakeups0 = WakeupsOf(child);
    SleepUntil(from + options.seconds / 2);
    const std::optional<double> steady = MemoryOf(child, "VmRSS");
    SleepUntil(from + options.seconds);
    const std::optional<double> cpu1 = CpuOf(child), server1 = CpuOf(options.server), wakeups1 = WakeupsOf(child);
    const std::optional<double> peak = MemoryOf(child, "VmHWM");
    const double seconds = Now() - from;

    const bool gone = !Running(child);
    if (!options.ends) kill(child, SIGTERM);
    int status = 0;
    for (double deadline = Now() + (options.ends ? 30 : 3); waitpid(child, &status, WNOHANG) == 0;) {
        if (Now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        usleep(10000);
    }
    std::optional<double> cpu, server, wakeups;
    if (cpu0 && cpu1) cpu = *cpu1 - *cpu0;
    if (server0 && server1 && options.server) server = *server1 - *server0;
    if (wakeups0 && wakeups1) wakeups = *wakeups1 - *wakeups0;
    std::printf("watch: first %s seconds %.3f cpu %s server %s wakeups %s steady %s peak %s\n",
                Field(first, 1000, "%.1f").c_str(), seconds, Field(cpu, 1, "%.3f").c_str(),
                Field(server, 1, "%.3f").c_str(), Field(wakeups, 1, "%.0f").c_str(), Field(steady, 1, "%.0f").c_str(),
                Field(peak, 1, "%.0f").c_str());
    if (options.ends || gone) {
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
        std::fprintf(stderr, "screen_watch: %s ended with status %d\n", options.program[0],
                     WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        return 1;
    }
    return 0;
}
