// AnimateFrame on a virtual clock with softgl: a call with no update due, and a full
// animated step (fade overlay, every train moved and drawn, the blit). And the portable
// sine and cosine on the arguments the module and softgl give them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "host/core/session.h"
#include "platform/trig.h"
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

// glRotatef's angles (floats from -360 to 360 degrees, in radians as softgl computes
// them), and the pulse's inner and outer cosine arguments (phases in [-1, 1]).
enum class Arguments { kRotation, kPulseInner, kPulseOuter };

std::vector<double> ArgumentsOf(Arguments kind) {
    constexpr float kHalfPi = 1.5707962f;  // the pulse's constant
    std::mt19937_64 random(7);
    std::uniform_real_distribution<float> degrees(-360.0f, 360.0f), phase(-1.0f, 1.0f);
    std::vector<double> arguments(4096);
    for (double& x : arguments) {
        const double inner = kHalfPi * std::fabs(double(phase(random)));
        switch (kind) {
        case Arguments::kRotation: x = double(degrees(random)) * (std::numbers::pi / 180); break;
        case Arguments::kPulseInner: x = inner; break;
        case Arguments::kPulseOuter: x = kHalfPi * trig::Cos(inner); break;
        }
    }
    return arguments;
}

// Independent calls, one per iteration: the throughput of the function.
template <double (*Function)(double)>
void BM_Trig(benchmark::State& state) {
    const std::vector<double> arguments = ArgumentsOf(Arguments(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Function(arguments[i]));
        i = (i + 1) % arguments.size();
    }
    constexpr const char* kNames[] = {"rotation", "pulse inner", "pulse outer"};
    state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_Trig<trig::Sin>)->Arg(int(Arguments::kRotation));
BENCHMARK(BM_Trig<trig::Cos>)->DenseRange(0, 2);
// The series alone, as every call summed it before the quick sums.
BENCHMARK(BM_Trig<trig::CertainSin>)->Arg(int(Arguments::kRotation));
BENCHMARK(BM_Trig<trig::CertainCos>)->DenseRange(0, 2);

// The pulse as the module computes it, the outer cosine waiting for the inner one.
void BM_Pulse(benchmark::State& state) {
    constexpr float kHalfPi = 1.5707962f;
    const std::vector<double> inner = ArgumentsOf(Arguments::kPulseInner);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(trig::Cos(kHalfPi * trig::Cos(inner[i])));
        i = (i + 1) % inner.size();
    }
}
BENCHMARK(BM_Pulse);

}  // namespace

BENCHMARK_MAIN();
