// softgl's speed on the animation's work, against the floor and against Mesa.
//
//   PlainBlend    a plain loop blending a constant colour into every pixel: the floor
//   FadeQuad      the fade overlay over the whole picture
//   ColdFade      the overlay over a picture out of the caches on one thread, as a
//                 window draws it
//   ColdCopy      one copy of a whole picture out of the caches: the unit the window's
//                 figures (bench/present.sh) are in
//   Step          one animated step: the overlay, then 300 trains of all shapes;
//                 "blended" counts the pixels it blends
//   Step/.../threads:N  the step drawn on N threads (1080p, 4K, and 7680x4320 Normal);
//                 Step without a count takes softgl's own choice
//   Mesa*         the same calls through llvmpipe (LP_NUM_THREADS, 0 unless set)
//   MesaStep/.../threads:N  through llvmpipe with LP_NUM_THREADS=N, each count in a
//                 process of its own (Mesa reads the count once): this program again
//                 with --llvmpipe-threads=N
//   PacedStep     the step as a window draws it (ThreadGoal::LeastProcessor)
//
// Every benchmark times the wall clock and the whole process's processor time, its
// threads included. The summary at the end gives the goals as ratios of this run: the
// overlay against the plain pass, a step against the plain pass over the pixels it
// blends, the speed-up on threads, llvmpipe against softgl (in wall time at each thread
// count for heavy steps; for light ones, under 5 ms on one thread, in processor time,
// softgl's own choice against llvmpipe's best count), and softgl's choice on small
// pictures against one thread.
// Run: build/softgl_bench [--benchmark_filter=...] [--benchmark_repetitions=5]
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/softgl/canvas.h"
#include "tests/softgl/shapes.h"
#ifdef SOFTGL_HAVE_MESA
#include "softgl/mesa.h"
#endif

namespace {

using namespace softgl_test;

struct Size {
    int width, height;
};
constexpr Size kSizes[] = {{640, 480}, {1920, 1080}, {3840, 2160}, {7680, 4320}};
constexpr int kFloorSizes = 3;  // the plain pass, the overlay and softgl's choice: up to 4K
constexpr int kThreadCounts[] = {1, 2, 4, 8};

// The steps measured on each thread count: 1080p and 4K, and 7680x4320 Normal.
struct Threaded {
    const char* sizeClass;
    int size;
};
constexpr Threaded kThreaded[] = {{"Normal", 1}, {"Huge", 1}, {"Normal", 2}, {"Huge", 2}, {"Normal", 3}};

SizeClass ClassNamed(const std::string& name) { return name == "Huge" ? SizeClass::Huge : SizeClass::Normal; }

std::string ThreadedName(const Threaded& t, int threads) {
    return std::string(t.sizeClass) + "/" + std::to_string(kSizes[t.size].width) + "x" +
           std::to_string(kSizes[t.size].height) + "/threads:" + std::to_string(threads);
}

std::string SizeName(int i) { return std::to_string(kSizes[i].width) + "x" + std::to_string(kSizes[i].height); }

// The floor: a constant colour blended into every pixel with 8-bit alpha, built for
// the vector unit the renderer's loops get.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target_clones("avx2", "default")))
#endif
void BlendAll(uint32_t* p, size_t n, uint32_t alpha, const uint32_t* source) {
    for (size_t i = 0; i < n; ++i) {
        const uint32_t d = p[i];
        p[i] = ((d & 255) * (256 - alpha) + source[0]) >> 8 | ((d >> 8 & 255) * (256 - alpha) + source[1]) >> 8 << 8 |
               ((d >> 16 & 255) * (256 - alpha) + source[2]) >> 8 << 16 |
               ((d >> 24) * (256 - alpha) + source[3]) >> 8 << 24;
    }
}

void PlainBlend(benchmark::State& state, int size) {
    const Size s = kSizes[size];
    std::vector<uint32_t> pixels(size_t(s.width) * s.height, 0xFF204060u);
    const uint32_t alpha = 5, source[4] = {200 * alpha, 100 * alpha, 50 * alpha, 255 * alpha};
    for (auto _ : state) {
        BlendAll(pixels.data(), pixels.size(), alpha, source);
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.counters["pixels"] = double(pixels.size());
}

// A context of `gl` bound to a picture of the size, in the module's drawing state.
struct Bound {
    TinyGLBase& gl;
    Canvas canvas;
    GLContext* c;
    Bound(TinyGLBase& g, Size s) : gl(g), canvas(s.width, s.height) {
        c = gl.CreateContext();
        gl.BindContext(c, &canvas.bitMap);
        SetUpDrawingState(gl, c, s.width, s.height, 0.1f, 0.1f, 0.2f);
        gl.FinishFrame(c);  // the clear is not part of what is measured
    }
    ~Bound() { gl.DestroyContext(c); }
};

void FadeQuad(benchmark::State& state, TinyGLBase& gl, int size) {
    const Size s = kSizes[size];
    Bound b(gl, s);
    for (auto _ : state) {
        gl.glColor4f(b.c, 0.1f, 0.1f, 0.2f, 0.0036f);
        FillRect(gl, b.c, 0, 0, float(s.width), float(s.height));
        gl.FinishFrame(b.c);
    }
}

// How many pictures of the size take 256 MB, far more than any cache: visiting them in
// turn, each is as cold as a window's picture when its next step comes.
size_t ColdRing(Size s) { return std::max<size_t>(2, (size_t(256) << 20) / (size_t(s.width) * s.height * 4)); }

// The fade overlay over a picture out of the caches, as a window's every third step
// draws it.
void ColdFade(benchmark::State& state, TinyGLBase& gl, int size) {
    const Size s = kSizes[size];
    std::vector<std::unique_ptr<Bound>> ring;
    for (size_t i = 0; i < ColdRing(s); ++i) ring.push_back(std::make_unique<Bound>(gl, s));
    size_t k = 0;
    for (auto _ : state) {
        Bound& b = *ring[k++ % ring.size()];
        gl.glColor4f(b.c, 0.1f, 0.1f, 0.2f, 0.0036f);
        FillRect(gl, b.c, 0, 0, float(s.width), float(s.height));
        gl.FinishFrame(b.c);
    }
}

// One copy of a whole picture between two out of the caches: what the window's
// benchmark (bench/present.sh) counts its processor time in.
void ColdCopy(benchmark::State& state, int size) {
    const Size s = kSizes[size];
    const size_t words = size_t(s.width) * s.height;
    std::vector<std::vector<uint32_t>> ring(ColdRing(s), std::vector<uint32_t>(words, 0xFF204060u));
    size_t k = 0;
    for (auto _ : state) {
        const size_t from = k++ % ring.size();
        std::memcpy(ring[(from + 1) % ring.size()].data(), ring[from].data(), words * 4);
        benchmark::ClobberMemory();
    }
}

void Step(benchmark::State& state, TinyGLBase& gl, SizeClass sizeClass, int size) {
    const Size s = kSizes[size];
    Bound b(gl, s);
    const std::vector<Train> trains = MakeTrains(s.width, s.height, sizeClass, 1234);
    const bool counts = dynamic_cast<softgl::SoftGL*>(&gl) != nullptr;
    const uint64_t before = counts ? softgl::PixelsWritten(b.c) : 0;
    for (auto _ : state) DrawStep(gl, b.c, s.width, s.height, trains);
    if (counts && state.iterations() > 0)
        state.counters["blended"] = double(softgl::PixelsWritten(b.c) - before) / double(state.iterations());
}

softgl::SoftGL soft;
softgl::SoftGL paced(nullptr, {.count = 0, .goal = softgl::ThreadGoal::LeastProcessor});

softgl::SoftGL& SoftOn(int threads) {
    static std::map<int, softgl::SoftGL> libraries;
    softgl::Threads t;
    t.count = threads;
    return libraries.try_emplace(threads, nullptr, t).first->second;
}

void Register(const std::string& name, std::function<void(benchmark::State&)> run) {
    benchmark::RegisterBenchmark(name.c_str(), std::move(run))
        ->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->UseRealTime();
}

#ifdef SOFTGL_HAVE_MESA
softgl::MesaGL mesa;
#endif

void RegisterAll() {
    for (int i = 0; i < kFloorSizes; ++i) {
        const std::string size = SizeName(i);
        Register("PlainBlend/" + size, [i](benchmark::State& s) { PlainBlend(s, i); });
        Register("FadeQuad/" + size, [i](benchmark::State& s) { FadeQuad(s, soft, i); });
        Register("ColdFade/" + size, [i](benchmark::State& s) { ColdFade(s, SoftOn(1), i); });
        Register("ColdCopy/" + size, [i](benchmark::State& s) { ColdCopy(s, i); });
        Register("Step/Normal/" + size, [i](benchmark::State& s) { Step(s, soft, SizeClass::Normal, i); });
        Register("Step/Huge/" + size, [i](benchmark::State& s) { Step(s, soft, SizeClass::Huge, i); });
        Register("PacedStep/Normal/" + size, [i](benchmark::State& s) { Step(s, paced, SizeClass::Normal, i); });
        Register("PacedStep/Huge/" + size, [i](benchmark::State& s) { Step(s, paced, SizeClass::Huge, i); });
    }
    for (const char* cls : {"Normal", "Huge"})
        Register(std::string("Step/") + cls + "/" + SizeName(0) + "/threads:1",
                 [cls](benchmark::State& s) { Step(s, SoftOn(1), ClassNamed(cls), 0); });
    for (const Threaded& t : kThreaded)
        for (int n : kThreadCounts)
            Register("Step/" + ThreadedName(t, n),
                     [t, n](benchmark::State& s) { Step(s, SoftOn(n), ClassNamed(t.sizeClass), t.size); });
#ifdef SOFTGL_HAVE_MESA
    for (int i = 0; i < kFloorSizes; ++i) {
        const std::string size = SizeName(i);
        Register("MesaFadeQuad/" + size, [i](benchmark::State& s) { FadeQuad(s, mesa, i); });
        Register("MesaStep/Normal/" + size, [i](benchmark::State& s) { Step(s, mesa, SizeClass::Normal, i); });
        Register("MesaStep/Huge/" + size, [i](benchmark::State& s) { Step(s, mesa, SizeClass::Huge, i); });
    }
#endif
}

// What a process started with --llvmpipe-threads=N measures: llvmpipe on N threads.
void RegisterLlvmpipe(int threads) {
#ifdef SOFTGL_HAVE_MESA
    for (const Threaded& t : kThreaded)
        Register("MesaStep/" + ThreadedName(t, threads),
                 [t](benchmark::State& s) { Step(s, mesa, ClassNamed(t.sizeClass), t.size); });
#else
    (void)threads;
#endif
}

// Keeps every result's time per iteration (ms, on the wall clock and in processor
// time) and counters for the summary: with --benchmark_repetitions, those of its
// fastest repetition, the one least disturbed by whatever else the machine was doing.
class Collector : public benchmark::ConsoleReporter {
public:
    struct Result {
        double ms, cpu;
        std::map<std::string, double> counters;
    };
    std::map<std::string, Result> results;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            Result r{run.GetAdjustedRealTime(), run.GetAdjustedCPUTime(), {}};
            for (const auto& [name, counter] : run.counters) r.counters[name] = counter.value;
            const std::string name = run.run_name.function_name;
            const auto it = results.find(name);
            if (it == results.end() || r.ms < it->second.ms) results[name] = r;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Runs this program with --llvmpipe-threads=N for each thread count, with the same
// benchmark options, shows what it prints and keeps its "result NAME MS" lines.
void MeasureLlvmpipe(int argc, char** argv, Collector& c) {
#ifdef SOFTGL_HAVE_MESA
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return;
    self[n] = 0;
    for (int threads : kThreadCounts) {
        std::string command = "LP_NUM_THREADS=" + std::to_string(threads) + " '" + self + "'";
        for (int i = 1; i < argc; ++i) command += std::string(" '") + argv[i] + "'";
        command += " --llvmpipe-threads=" + std::to_string(threads);
        std::FILE* child = popen(command.c_str(), "r");
        if (!child) return;
        char line[1024], name[512];
        double ms, cpu;
        while (std::fgets(line, sizeof line, child)) {
            // The console's colour codes may lead the first result line.
            const char* result = std::strstr(line, "result ");
            if (result && std::sscanf(result, "result %511s %lf %lf", name, &ms, &cpu) == 3)
                c.results[name] = {ms, cpu, {}};
            else std::fputs(line, stdout);
        }
        pclose(child);
    }
#else
    (void)argc, (void)argv, (void)c;
#endif
}

const char* Met(bool met) { return met ? "met" : "NOT met"; }

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

const Collector::Result* Find(const Collector& c, const std::string& name) {
    const auto it = c.results.find(name);
    return it == c.results.end() ? nullptr : &it->second;
}

// A step under this on one thread is light: a window draws it on one thread, and what
// it costs is processor time, not how soon it is done.
constexpr double kLightStepMs = 5;

// The light steps' processor time: softgl's own choice of threads, for files and for
// a window, against llvmpipe on the count that costs it least.
void LightSteps(const Collector& c) {
    auto find = [&](const std::string& name) { return Find(c, name); };
    std::printf("\nLight steps (under %.0f ms on one thread), processor time per step:\n", kLightStepMs);
    std::printf("  %-17s %8s %9s %9s  %s\n", "step", "1 thread", "softgl", "window", "llvmpipe on 1 2 4 8 threads");
    bool met = true, seen = false;
    for (const Threaded& t : kThreaded) {
        const std::string name = ThreadedName(t, 1), step = name.substr(0, name.find("/threads"));
        const auto* one = find("Step/" + name);
        const auto* own = find("Step/" + step);
        const auto* window = find("PacedStep/" + step);
        if (!one || one->ms >= kLightStepMs || !own || !window) continue;
        std::string counts;
        double best = 0;
        for (int n : kThreadCounts)
            if (const auto* m = find("MesaStep/" + ThreadedName(t, n))) {
                counts += Format(" %7.2f", m->cpu);
                if (best == 0 || m->cpu < best) best = m->cpu;
            }
        std::printf("  %-17s %8.3f %9.3f %9.3f %s", step.c_str(), one->cpu, own->cpu, window->cpu, counts.c_str());
        if (best > 0) {
            std::printf("  best %.1fx softgl, %.1fx window\n", best / own->cpu, best / window->cpu);
            seen = true;
            met = met && best >= 10 * std::max(own->cpu, window->cpu);
        } else {
            std::printf("\n");
        }
    }
    if (seen) std::printf("  llvmpipe's best at least 10 x softgl's processor time, light steps: %s\n", Met(met));
}

void Summary(const Collector& c) {
    auto find = [&](const std::string& name) { return Find(c, name); };
    std::printf("\nGoals (one run; llvmpipe with LP_NUM_THREADS=%s):\n", std::getenv("LP_NUM_THREADS"));
    for (int i = 0; i < kFloorSizes; ++i) {
        const std::string size = SizeName(i);
        const auto* coldFade = find("ColdFade/" + size);
        const auto* coldCopy = find("ColdCopy/" + size);
        if (coldFade && coldCopy)
            std::printf("  %-9s fade quad out of the caches %7.3f ms = %.2f x a copy out of them %.3f ms\n",
                        size.c_str(), coldFade->cpu, coldFade->cpu / coldCopy->cpu, coldCopy->cpu);
        const auto* plain = find("PlainBlend/" + size);
        if (!plain) continue;
        const double perPixel = plain->ms / (double(kSizes[i].width) * kSizes[i].height);
        if (const auto* fade = find("FadeQuad/" + size))
            std::printf("  %-9s fade quad %7.3f ms = %.2f x the plain pass %.3f ms (goal <= 1.5)\n", size.c_str(),
                        fade->ms, fade->ms / plain->ms, plain->ms);
        for (const char* cls : {"Normal", "Huge"}) {
            const auto* step = find(std::string("Step/") + cls + "/" + size);
            if (!step || !step->counters.count("blended")) continue;
            const double floor = step->counters.at("blended") * perPixel;
            std::printf("  %-9s %-6s step %7.3f ms = %.2f x its floor %.3f ms for %.1f M pixels (goal <= 2)\n",
                        size.c_str(), cls, step->ms, step->ms / floor, floor, step->counters.at("blended") / 1e6);
        }
    }
    for (int i = 0; i < kFloorSizes; ++i) {
        const std::string size = SizeName(i);
        for (const char* name : {"FadeQuad/", "Step/Normal/", "Step/Huge/"}) {
            const auto* s = find(std::string(name) + size);
            const auto* m = find(std::string("Mesa") + name + size);
            if (s && m)
                std::printf("  %-9s %-12s llvmpipe %8.2f ms = %.1f x softgl %.3f ms\n", size.c_str(), name, m->ms,
                            m->ms / s->ms, s->ms);
        }
    }
    for (const char* cls : {"Normal", "Huge"}) {
        const auto* chosen = find(std::string("Step/") + cls + "/" + SizeName(0));
        const auto* one = find(std::string("Step/") + cls + "/" + SizeName(0) + "/threads:1");
        if (chosen && one)
            std::printf("  %-9s %-6s step, softgl's choice %.3f ms = %.3f x one thread %.3f ms (goal <= 1.05): %s\n",
                        SizeName(0).c_str(), cls, chosen->ms, chosen->ms / one->ms, one->ms,
                        Met(chosen->ms <= 1.05 * one->ms));
    }

    std::printf("\nSteps on threads, wall time (llvmpipe with LP_NUM_THREADS = the count):\n");
    std::printf("  %-22s %7s %10s %8s %12s %10s\n", "step", "threads", "softgl ms", "speed-up", "llvmpipe ms",
                "llvmpipe/softgl");
    bool tenfold = true, tenfoldSeen = false;
    for (const Threaded& t : kThreaded) {
        const auto* base = find("Step/" + ThreadedName(t, 1));
        const bool light = base && base->ms < kLightStepMs;
        for (int n : kThreadCounts) {
            const auto* s = find("Step/" + ThreadedName(t, n));
            if (!s) continue;
            const auto* m = find("MesaStep/" + ThreadedName(t, n));
            const std::string name = ThreadedName(t, n);
            std::printf("  %-22s %7d %10.3f %8s %12s %10s\n", name.substr(0, name.find("/threads")).c_str(), n, s->ms,
                        base ? Format("%.2fx", base->ms / s->ms).c_str() : "-", m ? Format("%.2f", m->ms).c_str() : "-",
                        m ? Format("%.1fx", m->ms / s->ms).c_str() : "-");
            if (m && t.size <= 2 && !light) {
                tenfoldSeen = true;
                tenfold = tenfold && m->ms >= 10 * s->ms;
            }
        }
    }
    const Threaded huge4k{"Huge", 2};
    const auto* one = find("Step/" + ThreadedName(huge4k, 1));
    const auto* four = find("Step/" + ThreadedName(huge4k, 4));
    const auto* eight = find("Step/" + ThreadedName(huge4k, 8));
    if (one && four)
        std::printf(
            "  3840x2160 Huge on 4 threads %.2f x faster than on 1 (goal >= 3.2): %s; %.2f ms (goal well "
            "within 30 ms): %s\n",
            one->ms / four->ms, Met(one->ms >= 3.2 * four->ms), four->ms, Met(four->ms <= 25));
    if (one && eight)
        std::printf("  3840x2160 Huge on 8 threads %.2f x faster than on 1 (goal >= 5): %s\n", one->ms / eight->ms,
                    Met(one->ms >= 5 * eight->ms));
    if (tenfoldSeen)
        std::printf("  llvmpipe at least 10 x softgl at every count, heavy steps at 1080p and 4K: %s\n", Met(tenfold));
    LightSteps(c);
}

}  // namespace

int main(int argc, char** argv) {
    // --llvmpipe-threads=N: only llvmpipe's threaded steps, their results as lines for
    // the process that started this one.
    int llvmpipeThreads = 0;
    if (argc > 1 && std::strncmp(argv[argc - 1], "--llvmpipe-threads=", 19) == 0) {
        llvmpipeThreads = std::atoi(argv[argc - 1] + 19);
        --argc;
    }
    setenv("LP_NUM_THREADS", "0", 0);            // llvmpipe on the calling thread unless told otherwise
    std::vector<char*> args(argv, argv + argc);  // before Initialize takes its options out
    if (llvmpipeThreads > 0) RegisterLlvmpipe(llvmpipeThreads);
    else RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    if (llvmpipeThreads > 0) {
        for (const auto& [name, result] : collector.results)
            std::printf("result %s %.6f %.6f\n", name.c_str(), result.ms, result.cpu);
    } else {
        MeasureLlvmpipe(int(args.size()), args.data(), collector);
        Summary(collector);
    }
    benchmark::Shutdown();
    return 0;
}
