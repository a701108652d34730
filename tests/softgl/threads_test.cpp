// Drawing on threads: the same pixels and the same pixel counts on any number of
// threads; workers that start only when a frame wants them and end with their
// context; a thread that cannot be started leaves the calling thread drawing.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "softgl/softgl.h"
#include "tests/softgl/canvas.h"
#include "tests/softgl/scenes.h"
#include "tests/softgl/shapes.h"

namespace softgl_test {
namespace {

// Compared with one thread; 0 is the library's own choice.
constexpr int kThreadCounts[] = {0, 2, 3, 4, 7, 16};

// This process's threads: the entries of /proc/self/task.
int ProcessThreads() {
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return -1;
    int n = 0;
    while (const dirent* entry = readdir(dir)) n += entry->d_name[0] != '.';
    closedir(dir);
    return n;
}

// The threads once those that were joined have gone: a joined thread may still be
// listed for a moment, until the kernel has reaped it.
int ThreadsAfterJoins(int expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int n = ProcessThreads();
    while (n > expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
        n = ProcessThreads();
    }
    return n;
}

softgl::Threads Count(int count) {
    softgl::Threads threads;
    threads.count = count;
    return threads;
}

struct Drawn {
    std::vector<uint32_t> pixels;
    uint64_t written;
};

// `frames` animated steps of 300 trains on a width x height picture.
Drawn Animate(softgl::SoftGL& gl, int width, int height, SizeClass sizeClass, int frames) {
    Canvas canvas(width, height);
    GLContext* c = gl.CreateContext();
    EXPECT_TRUE(c && gl.BindContext(c, &canvas.bitMap));
    SetUpDrawingState(gl, c, width, height, 0.1f, 0.1f, 0.2f);
    for (int f = 0; f < frames; ++f) DrawStep(gl, c, width, height, MakeTrains(width, height, sizeClass, 77 + f));
    Drawn run{{}, softgl::PixelsWritten(c)};
    gl.DestroyContext(c);
    EXPECT_TRUE(canvas.GuardIntact());
    run.pixels = canvas.Pixels();
    return run;
}

TEST(Threads, ProbeScenesAreTheSameOnAnyNumberOfThreads) {
    for (const Scene& s : Scenes()) {
        softgl::SoftGL one(nullptr, Count(1));
        const std::vector<uint32_t> expected = Render(one, s);
        for (int n : kThreadCounts) {
            softgl::SoftGL gl(nullptr, Count(n));
            EXPECT_EQ(Render(gl, s), expected) << s.name << " on " << n << " threads";
        }
    }
}

// Frames of several flushes each (the queue fills up with the Huge trains), pictures
// whose last band is short, and one of a single band.
TEST(Threads, AnimationRunsAreTheSameOnAnyNumberOfThreads) {
    struct Case {
        int width, height;
        SizeClass sizeClass;
        int frames;
    } const cases[] = {
        {640, 480, SizeClass::Normal, 4}, {333, 517, SizeClass::Huge, 3},   {1280, 720, SizeClass::Huge, 2},
        {200, 20, SizeClass::Huge, 2},    {97, 1000, SizeClass::Normal, 3},
    };
    for (const Case& k : cases) {
        softgl::SoftGL one(nullptr, Count(1));
        const Drawn expected = Animate(one, k.width, k.height, k.sizeClass, k.frames);
        for (int n : kThreadCounts) {
            softgl::SoftGL gl(nullptr, Count(n));
            const Drawn run = Animate(gl, k.width, k.height, k.sizeClass, k.frames);
            EXPECT_EQ(run.pixels, expected.pixels) << k.width << "x" << k.height << " on " << n << " threads";
            EXPECT_EQ(run.written, expected.written) << k.width << "x" << k.height << " on " << n << " threads";
        }
    }
}

// Drawings over hundreds of bands fill the bands' lists before the queue is full;
// what they draw stays in order: the later opaque drawing is on top.
TEST(Threads, TallDrawingsKeepTheirOrder) {
    constexpr int kWidth = 6, kHeight = 16384;
    std::vector<uint32_t> expected(size_t(kWidth) * kHeight, 0);  // the clear colour, alpha 0 too
    uint32_t state = 11;
    auto next = [&](uint32_t n) { return ((state = state * 1664525u + 1013904223u) >> 8 & 0xFFFFFF) % n; };
    struct Quad {
        int x0, y0, x1, y1;
        uint32_t colour;
    };
    std::vector<Quad> quads;
    for (int i = 0; i < 400; ++i) {
        const int x0 = int(next(kWidth)), y0 = int(next(kHeight / 4));
        const Quad q{x0, y0, x0 + 1 + int(next(kWidth - x0)), y0 + kHeight / 2 + int(next(kHeight / 4)),
                     0xFF000000u | next(1u << 24)};
        quads.push_back(q);
        for (int y = q.y0; y < q.y1; ++y)
            for (int x = q.x0; x < q.x1; ++x) expected[size_t(y) * kWidth + x] = q.colour;
    }
    for (int n : {1, 4}) {
        softgl::SoftGL gl(nullptr, Count(n));
        Canvas canvas(kWidth, kHeight);
        GLContext* c = gl.CreateContext();
        ASSERT_TRUE(gl.BindContext(c, &canvas.bitMap));
        SetUpDrawingState(gl, c, kWidth, kHeight);
        for (const Quad& q : quads) {
            gl.glColor4f(c, float(Red(q.colour)) / 255, float(Green(q.colour)) / 255, float(Blue(q.colour)) / 255, 1);
            FillRect(gl, c, float(q.x0), float(q.y0), float(q.x1), float(q.y1));
        }
        gl.FinishFrame(c);
        gl.DestroyContext(c);
        EXPECT_EQ(canvas.Pixels(), expected) << n << " threads";
    }
}

// Workers draw what was queued while the caller goes on queueing; drawing left with
// them when the context is bound to another bitmap, unbound or destroyed part-way
// through a frame still lands in the bitmap it was queued for.
TEST(Threads, DrawingLeftWithTheWorkersLandsInItsOwnBitmap) {
    enum class Ending { Rebind, Unbind, Destroy };
    constexpr int kWidth = 1024, kHeight = 768;
    struct Run {
        std::vector<uint32_t> first, second;
        uint64_t written;
    };
    auto run = [&](int threads, Ending ending) {
        softgl::SoftGL gl(nullptr, Count(threads));
        Canvas first(kWidth, kHeight), second(kWidth, kHeight);
        GLContext* c = gl.CreateContext();
        EXPECT_TRUE(c && gl.BindContext(c, &first.bitMap));
        SetUpDrawingState(gl, c, kWidth, kHeight, 0.1f, 0.1f, 0.2f);
        DrawStep(gl, c, kWidth, kHeight, MakeTrains(kWidth, kHeight, SizeClass::Big, 3));  // the workers start
        const std::vector<Train> trains = MakeTrains(kWidth, kHeight, SizeClass::Big, 4);
        gl.glColor4f(c, 0.1f, 0.1f, 0.2f, 0.02f);
        FillRect(gl, c, 0, 0, kWidth, kHeight);  // a worker's share: it goes at the next drawing
        for (size_t i = 0; i < trains.size() / 2; ++i) DrawTrain(gl, c, trains[i]);
        if (ending == Ending::Rebind) {
            EXPECT_TRUE(gl.BindContext(c, &second.bitMap));
            for (size_t i = trains.size() / 2; i < trains.size(); ++i) DrawTrain(gl, c, trains[i]);
            gl.FinishFrame(c);
        }
        if (ending == Ending::Unbind) gl.UnbindContext(c);
        Run r{{}, {}, softgl::PixelsWritten(c)};
        gl.DestroyContext(c);
        EXPECT_TRUE(first.GuardIntact() && second.GuardIntact());
        r.first = first.Pixels();
        r.second = second.Pixels();
        return r;
    };
    for (Ending ending : {Ending::Rebind, Ending::Unbind, Ending::Destroy}) {
        const Run expected = run(1, ending);
        for (int n : {2, 4, 7}) {
            const Run r = run(n, ending);
            EXPECT_EQ(r.first, expected.first) << int(ending) << " on " << n << " threads";
            EXPECT_EQ(r.second, expected.second) << int(ending) << " on " << n << " threads";
            if (ending != Ending::Destroy) {
                EXPECT_EQ(r.written, expected.written) << int(ending) << " on " << n << " threads";
            }
        }
    }
}

TEST(Threads, WorkersStartWhenWantedAndEndWithTheirContext) {
    const int before = ProcessThreads();
    ASSERT_GT(before, 0);
    softgl::SoftGL gl(nullptr, Count(4));
    Canvas a(256, 256), b(256, 256);
    GLContext* first = gl.CreateContext();
    GLContext* second = gl.CreateContext();
    ASSERT_TRUE(gl.BindContext(first, &a.bitMap) && gl.BindContext(second, &b.bitMap));
    SetUpDrawingState(gl, first, 256, 256);
    SetUpDrawingState(gl, second, 256, 256);
    EXPECT_EQ(ProcessThreads(), before);  // nothing drawn yet
    gl.FinishFrame(first);
    EXPECT_EQ(ProcessThreads(), before + 3);
    gl.FinishFrame(first);
    gl.FinishFrame(second);
    EXPECT_EQ(ProcessThreads(), before + 6);
    gl.DestroyContext(first);  // its workers sleep
    EXPECT_EQ(ThreadsAfterJoins(before + 3), before + 3);
    gl.UnbindContext(second);
    gl.DestroyContext(second);
    EXPECT_EQ(ThreadsAfterJoins(before), before);
}

// Without a count asked for, small pictures and light frames stay on the calling thread.
TEST(Threads, SmallPicturesAndLightFramesStayOnTheCallingThread) {
    const int before = ProcessThreads();
    softgl::SoftGL gl;
    Canvas small(640, 480), large(2560, 1600);
    GLContext* c = gl.CreateContext();
    ASSERT_TRUE(gl.BindContext(c, &small.bitMap));
    SetUpDrawingState(gl, c, 640, 480);
    DrawStep(gl, c, 640, 480, MakeTrains(640, 480, SizeClass::Huge, 5));
    EXPECT_EQ(ProcessThreads(), before);
    ASSERT_TRUE(gl.BindContext(c, &large.bitMap));
    gl.glColor4f(c, 1, 1, 1, 0.5f);
    FillRect(gl, c, 10, 10, 50, 50);  // far below a worker's share
    gl.FinishFrame(c);
    EXPECT_EQ(ProcessThreads(), before);
    DrawStep(gl, c, 2560, 1600, MakeTrains(2560, 1600, SizeClass::Huge, 5));
    if (softgl::UsableCores() > 1) {
        EXPECT_GT(ProcessThreads(), before);
    }
    EXPECT_LE(ProcessThreads(), before + softgl::UsableCores() - 1);
    gl.DestroyContext(c);
    EXPECT_EQ(ThreadsAfterJoins(before), before);
}

// A fade over a whole large picture with fifty small trains is drawn sooner on workers,
// and, for a paced animation, on the calling thread alone; a step of 300 Huge trains on
// workers either way.
TEST(Threads, APacedAnimationDrawsOnlyHeavyFramesOnWorkers) {
    if (softgl::UsableCores() < 2) GTEST_SKIP() << "one core: no workers to choose";
    constexpr int kWidth = 2560, kHeight = 1600;
    const int before = ProcessThreads();
    for (softgl::ThreadGoal goal : {softgl::ThreadGoal::Soonest, softgl::ThreadGoal::LeastProcessor}) {
        SCOPED_TRACE(goal == softgl::ThreadGoal::Soonest ? "soonest" : "least processor time");
        softgl::Threads threads;
        threads.goal = goal;
        softgl::SoftGL gl(nullptr, threads);
        Canvas canvas(kWidth, kHeight);
        GLContext* c = gl.CreateContext();
        ASSERT_TRUE(gl.BindContext(c, &canvas.bitMap));
        SetUpDrawingState(gl, c, kWidth, kHeight);
        DrawStep(gl, c, kWidth, kHeight, MakeTrains(kWidth, kHeight, SizeClass::Normal, 5, 50));
        EXPECT_EQ(ProcessThreads() > before, goal == softgl::ThreadGoal::Soonest);
        DrawStep(gl, c, kWidth, kHeight, MakeTrains(kWidth, kHeight, SizeClass::Huge, 5));
        EXPECT_GT(ProcessThreads(), before);
        gl.DestroyContext(c);
        EXPECT_EQ(ThreadsAfterJoins(before), before);
    }
}

TEST(Threads, UsableCoresAreThoseOfTheMachineAtMost) {
    EXPECT_GE(softgl::UsableCores(), 1);
    if (std::thread::hardware_concurrency() > 0) {
        EXPECT_LE(softgl::UsableCores(), int(std::thread::hardware_concurrency()));
    }
}

// How many more threads the refusing start lets begin.
std::atomic<int> startsLeft{0};

int StartSome(pthread_t* thread, const pthread_attr_t* attributes, void* (*run)(void*), void* argument) {
    if (startsLeft.fetch_sub(1) <= 0) return EAGAIN;
    return pthread_create(thread, attributes, run, argument);
}

TEST(Threads, ARefusedThreadLeavesTheCallingThreadDrawingTheSamePixels) {
    softgl::SoftGL one(nullptr, Count(1));
    const Drawn expected = Animate(one, 640, 480, SizeClass::Huge, 3);
    const int before = ProcessThreads();
    for (int allowed : {0, 2}) {
        startsLeft = allowed;
        softgl::Threads threads = Count(8);
        threads.start = StartSome;
        softgl::SoftGL gl(nullptr, threads);
        Canvas canvas(640, 480);
        GLContext* c = gl.CreateContext();
        ASSERT_TRUE(gl.BindContext(c, &canvas.bitMap));
        SetUpDrawingState(gl, c, 640, 480, 0.1f, 0.1f, 0.2f);
        for (int f = 0; f < 3; ++f) DrawStep(gl, c, 640, 480, MakeTrains(640, 480, SizeClass::Huge, 77 + f));
        EXPECT_EQ(ProcessThreads(), before + allowed) << allowed;
        EXPECT_EQ(startsLeft.load(), -1) << "a refused start is not tried again";
        EXPECT_EQ(softgl::PixelsWritten(c), expected.written) << allowed;
        gl.DestroyContext(c);
        EXPECT_EQ(canvas.Pixels(), expected.pixels) << allowed << " threads started";
        EXPECT_EQ(ThreadsAfterJoins(before), before);
    }
}

}  // namespace
}  // namespace softgl_test
