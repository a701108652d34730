// softgl's speed on the animation's work, against the floor and against Mesa.
//
//   PlainBlend    a plain loop blending a constant colour into every pixel: the floor
//   FadeQuad      the fade overlay over the whole picture
//   Step          one animated step: the overlay, then 300 trains of all shapes;
//                 "blended" counts the pixels it blends
//   Mesa*         the same calls through llvmpipe (LP_NUM_THREADS, 0 unless set)
//
// The summary at the end gives the goals as ratios of this run: the overlay against
// the plain pass, a step against the plain pass over the pixels it blends, and llvmpipe
// against softgl. Run: build/softgl_bench [--benchmark_filter=...] [--benchmark_repetitions=5]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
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
constexpr Size kSizes[] = {{640, 480}, {1920, 1080}, {3840, 2160}};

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
               ((d >> 16 & 255) * (256 - alpha) + source[2]) >> 8 << 16 | ((d >> 24) * (256 - alpha) + source[3]) >> 8 << 24;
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

void Register(const std::string& name, std::function<void(benchmark::State&)> run) {
    benchmark::RegisterBenchmark(name.c_str(), std::move(run))->Unit(benchmark::kMillisecond);
}

void RegisterAll() {
    for (int i = 0; i < 3; ++i) {
        const std::string size = SizeName(i);
        Register("PlainBlend/" + size, [i](benchmark::State& s) { PlainBlend(s, i); });
        Register("FadeQuad/" + size, [i](benchmark::State& s) { FadeQuad(s, soft, i); });
        Register("Step/Normal/" + size, [i](benchmark::State& s) { Step(s, soft, SizeClass::Normal, i); });
        Register("Step/Huge/" + size, [i](benchmark::State& s) { Step(s, soft, SizeClass::Huge, i); });
    }
#ifdef SOFTGL_HAVE_MESA
    static softgl::MesaGL mesa;
    for (int i = 0; i < 3; ++i) {
        const std::string size = SizeName(i);
        Register("MesaFadeQuad/" + size, [i](benchmark::State& s) { FadeQuad(s, mesa, i); });
        Register("MesaStep/Normal/" + size, [i](benchmark::State& s) { Step(s, mesa, SizeClass::Normal, i); });
        Register("MesaStep/Huge/" + size, [i](benchmark::State& s) { Step(s, mesa, SizeClass::Huge, i); });
    }
#endif
}

// Keeps every result's time per iteration (ms) and counters for the summary: with
// --benchmark_repetitions, those of its fastest repetition, the one least disturbed by
// whatever else the machine was doing.
class Collector : public benchmark::ConsoleReporter {
public:
    struct Result {
        double ms;
        std::map<std::string, double> counters;
    };
    std::map<std::string, Result> results;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            Result r{run.GetAdjustedRealTime(), {}};
            for (const auto& [name, counter] : run.counters) r.counters[name] = counter.value;
            const std::string name = run.run_name.function_name;
            const auto it = results.find(name);
            if (it == results.end() || r.ms < it->second.ms) results[name] = r;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

void Summary(const Collector& c) {
    auto find = [&](const std::string& name) -> const Collector::Result* {
        const auto it = c.results.find(name);
        return it == c.results.end() ? nullptr : &it->second;
    };
    std::printf("\nGoals (one run; llvmpipe with LP_NUM_THREADS=%s):\n", std::getenv("LP_NUM_THREADS"));
    for (int i = 0; i < 3; ++i) {
        const std::string size = SizeName(i);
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
    for (int i = 0; i < 3; ++i) {
        const std::string size = SizeName(i);
        for (const char* name : {"FadeQuad/", "Step/Normal/", "Step/Huge/"}) {
            const auto* s = find(std::string(name) + size);
            const auto* m = find(std::string("Mesa") + name + size);
            if (s && m)
                std::printf("  %-9s %-12s llvmpipe %8.2f ms = %.1f x softgl %.3f ms\n", size.c_str(), name, m->ms,
                            m->ms / s->ms, s->ms);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    setenv("LP_NUM_THREADS", "0", 0);  // llvmpipe on the calling thread unless told otherwise
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    Summary(collector);
    benchmark::Shutdown();
    return 0;
}
