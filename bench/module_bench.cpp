// AnimateFrame on a virtual clock with softgl: a call with no update due, and a full
// animated step (fade overlay, every train moved and drawn, the blit).
#include <benchmark/benchmark.h>

#include "host/core/session.h"
#include "settings/table.h"
#include "tests/fixture/module_system.h"

namespace {

// One instance on an untraced system, made the way the host makes it.
struct Bench {
    ModuleSystem system;
    Library* base = system.Open();
    Target target;
    void* instance = nullptr;

    // Fading on, clears rare, no screen: the cost is the module's and the renderer's.
    Bench(int32_t width, int32_t height, int32_t trains)
        : target(system, width, height,
                 {{PrefParticleCount, uint32_t(trains)}, {PrefClearInterval, 300}, {PrefFadeTime, 5}}, false) {
        std::string error;
        instance = CreateFor(system.system, {"", system.publicBase, base}, target.target, &error);
    }
    ~Bench() {
        BlankerVectorsOf(base)->EndInstance(base, instance);
        system.exec()->CloseLibrary(base);
    }
    void Call(uint64_t micros) {
        system.system.Advance(micros);
        BlankerVectorsOf(base)->AnimateFrame(base, instance);
    }
};

void BM_IdleCall(benchmark::State& state) {
    Bench b(640, 480, 50);
    for (auto _ : state) b.Call(1);
}
BENCHMARK(BM_IdleCall);

void BM_AnimatedStep(benchmark::State& state) {
    Bench b(int32_t(state.range(0)), int32_t(state.range(1)), int32_t(state.range(2)));
    for (auto _ : state) b.Call(30000);
    state.SetLabel(std::to_string(state.range(0)) + "x" + std::to_string(state.range(1)) + ", " +
                   std::to_string(state.range(2)) + " trains");
}
BENCHMARK(BM_AnimatedStep)
    ->Args({640, 480, 50})
    ->Args({640, 480, 300})
    ->Args({1920, 1080, 50})
    ->Args({1920, 1080, 300})
    ->Args({3840, 2160, 300})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
