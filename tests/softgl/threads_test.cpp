// Drawing on threads: the same pixels and the same pixel counts on any number of
// threads; workers that start only when a frame wants them and end with their
// context; a thread that cannot be started leaves the calling thread drawing; a paced
// animation's heavy frames on the threads its steps' times call for.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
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

// The pace on a scene whose steps take `rest` + `spread` / t of their time on t
// threads (the second part the heavy frames' drawing, off by up to `jitter` of it
// either way in a fixed sequence), beginning as the frame's share suggests.
struct PacedScene {
    const char* name;
    double rest, spread, jitter;
    int suggested, limit;
    int fewest, most;  // the count it settles on: neither late enough to widen nor light enough to narrow
    bool late;         // every step late once settled, for want of cores
};

constexpr PacedScene kPacedScenes[] = {
    {"light enough for one thread", 0.15, 0.30, 0.1, 2, 15, 1, 1, false},
    {"one more than one", 0.10, 0.90, 0.1, 1, 15, 2, 2, false},
    {"300 Huge trains at 4K on 4 cores", 0.35, 1.60, 0.1, 2, 4, 4, 4, false},
    {"the same on 15 cores", 0.35, 1.60, 0.1, 2, 15, 4, 6, false},
    {"noisy, begun on too many", 0.30, 0.80, 0.2, 8, 15, 3, 3, false},
    {"too heavy for 4 cores", 0.40, 4.00, 0.1, 2, 4, 4, 4, true},
};

TEST(ThreadPace, SettlesEachSceneOnACountThatKeepsTimeWithoutFlapping) {
    constexpr int kSteps = 600, kSettled = 200;
    for (const PacedScene& scene : kPacedScenes) {
        SCOPED_TRACE(scene.name);
        softgl::ThreadPace pace;
        uint32_t random = 12345;
        int settled = 0, changes = 0, late = 0;
        for (int step = 0; step < kSteps; ++step) {
            const int threads = pace.Choose(scene.suggested, scene.limit);
            random = random * 1664525u + 1013904223u;
            const double drawn =
                scene.spread / threads * (1 + scene.jitter * (double(random >> 8) / (1 << 24) * 2 - 1));
            pace.Drew(threads, scene.limit, drawn);
            pace.Observe(scene.rest + drawn, 1.0);
            if (step == kSettled) settled = threads;
            if (step < kSettled) continue;
            changes += threads != settled;
            late += scene.rest + drawn > 1;
        }
        EXPECT_GE(settled, scene.fewest);
        EXPECT_LE(settled, scene.most);
        EXPECT_EQ(changes, 0) << "steps off " << settled << " threads once settled";
        EXPECT_EQ(late, scene.late ? kSteps - kSettled : 0);
        // The first step, on the suggested count, was short of threads, not of cores.
        EXPECT_EQ(pace.lateAtLimit(), scene.late ? uint64_t(kSteps - 1) : 0u);
    }
}

TEST(ThreadPace, WidensAtOnceAndNarrowsOneThreadAtATime) {
    softgl::ThreadPace pace;
    auto step = [&](double drawn, double took) {
        const int threads = pace.Choose(2, 8);
        pace.Drew(threads, 8, drawn);
        pace.Observe(took, 1.0);
        return threads;
    };
    EXPECT_EQ(pace.threads(), 0);
    EXPECT_EQ(step(0.8, 1.2), 2);  // nothing seen yet: the share's count
    EXPECT_EQ(pace.threads(), 6);  // the drawing on 2 x 0.8 / (0.7 - 0.4) = 5.3 threads gets to 0.7
    EXPECT_EQ(step(0.1, 0.9), 6);
    EXPECT_EQ(pace.threads(), 7);  // the rest alone is past 0.7: one more
    EXPECT_EQ(step(2.5, 3.0), 7);
    EXPECT_EQ(pace.threads(), 8);  // no more than the frame can have
    EXPECT_EQ(pace.lateAtLimit(), 0u);
    step(1.0, 1.5);
    EXPECT_EQ(pace.lateAtLimit(), 1u);
    // Steps of 0.2 + 0.8 / t: one thread fewer after kLightSteps of them in a row while
    // the step would take less than 0.65 on one fewer; 0.6 on 2 would be 1.0 on 1.
    auto model = [&](int threads) { return step(0.8 / threads, 0.2 + 0.8 / threads); };
    for (int expected : {7, 6, 5, 4, 3, 2}) {
        for (int i = 0; i < softgl::ThreadPace::kLightSteps; ++i) ASSERT_EQ(model(pace.Choose(2, 8)), expected + 1);
        EXPECT_EQ(pace.threads(), expected);
    }
    for (int i = 0; i < 10 * softgl::ThreadPace::kLightSteps; ++i) model(pace.Choose(2, 8));
    EXPECT_EQ(pace.threads(), 2);
    // A step that is not light starts the count of light ones again; a step without a
    // heavy frame counts for nothing.
    softgl::ThreadPace again;
    for (int i = 0; i < 2 * softgl::ThreadPace::kLightSteps; ++i) {
        again.Drew(4, 8, 0.1);
        again.Observe(i == softgl::ThreadPace::kLightSteps - 1 ? 0.7 : 0.2, 1.0);
        again.Observe(5.0, 1.0);
        EXPECT_EQ(again.threads(), i < 2 * softgl::ThreadPace::kLightSteps - 1 ? 4 : 3) << i;
    }
}

// Light frames stay on the calling thread, late or not, and leave the pace as it was;
// heavy frames take the pace's count and tell it their time. A count asked for leaves
// the pace out.
TEST(ThreadPace, OnlyHeavyFramesTakeAndTellThePace) {
    constexpr int kWidth = 2560, kHeight = 1600;
    softgl::Threads threads;
    threads.goal = softgl::ThreadGoal::LeastProcessor;
    softgl::SoftGL gl(nullptr, threads);
    Canvas canvas(kWidth, kHeight);
    GLContext* c = gl.CreateContext();
    ASSERT_TRUE(gl.BindContext(c, &canvas.bitMap));
    SetUpDrawingState(gl, c, kWidth, kHeight);
    gl.FinishFrame(c);  // the clear, a frame of its own as in the module
    const int before = ProcessThreads();
    auto light = [&] { DrawStep(gl, c, kWidth, kHeight, MakeTrains(kWidth, kHeight, SizeClass::Normal, 5, 50)); };
    light();
    gl.Pace().Observe(5.0, 1.0);
    EXPECT_EQ(gl.Pace().threads(), 0);
    EXPECT_EQ(ProcessThreads(), before);
    // Late heavy steps, whose drawing is no part of their lateness: one more thread each.
    const int most = std::min(softgl::UsableCores(), kHeight / 32);
    for (int i = 0; i <= most; ++i) {
        DrawStep(gl, c, kWidth, kHeight, MakeTrains(kWidth, kHeight, SizeClass::Huge, 5 + i));
        gl.Pace().Observe(5.0, 1.0);
    }
    EXPECT_EQ(gl.Pace().threads(), most);
    EXPECT_EQ(ProcessThreads(), before + most - 1);
    const uint64_t atLimit = gl.Pace().lateAtLimit();
    EXPECT_GE(atLimit, 1u);
    light();
    gl.Pace().Observe(5.0, 1.0);
    EXPECT_EQ(gl.Pace().lateAtLimit(), atLimit);
    EXPECT_EQ(gl.Pace().threads(), most);
    gl.DestroyContext(c);

    softgl::Threads fixed = threads;
    fixed.count = 2;
    softgl::SoftGL counted(nullptr, fixed);
    GLContext* d = counted.CreateContext();
    ASSERT_TRUE(counted.BindContext(d, &canvas.bitMap));
    SetUpDrawingState(counted, d, kWidth, kHeight);
    DrawStep(counted, d, kWidth, kHeight, MakeTrains(kWidth, kHeight, SizeClass::Huge, 5));
    counted.Pace().Observe(5.0, 1.0);
    EXPECT_EQ(counted.Pace().threads(), 0);
    counted.DestroyContext(d);
    EXPECT_EQ(ThreadsAfterJoins(before), before);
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
