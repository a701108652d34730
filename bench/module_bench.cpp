// AnimateFrame on a virtual clock with softgl: a call with no update due, and a full
// animated step (fade overlay, every train moved and drawn, the blit).
#include <benchmark/benchmark.h>

#include "host/session.h"
#include "module/library.h"
#include "softgl/softgl.h"

namespace {

struct Bench {
    sys::System system;
    softgl::SoftGL soft{&system.ledger()};
    Library* publicBase;
    Library* base;
    HostTarget target;
    void* instance = nullptr;

    Bench(int32_t width, int32_t height, int32_t trains)
        : system([] {
              sys::SystemOptions o;
              o.virtualTime = true;
              o.start = {17000, 600, 1234};
              return o;
          }()) {
        system.SetGL(&soft);
        publicBase = InitModule(system.exec(), 1);
        base = system.exec()->OpenLibrary(kModuleFileName, 0);
        std::string error;
        // Fading on, clears rare, no screen: the cost is the module's and the renderer's.
        SettingTags tags = {{0x804254A8, uint32_t(trains)}, {0x804254A9, 300}, {0x804254AD, 5}};
        MakeTarget(system, width, height, false, nullptr, tags, target, &error);
        instance = CreateFor(system, {"", publicBase, base}, target, &error);
    }
    ~Bench() {
        BlankerVectorsOf(base)->EndInstance(base, instance);
        FreeTarget(system, target);
        system.exec()->CloseLibrary(base);
        system.UnloadLibrary(publicBase);
    }
    void Call(uint64_t micros) {
        system.Advance(micros);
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
