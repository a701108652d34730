// The portable sine and cosine against the C library of this machine, over the
// arguments the module and softgl give them: glRotatef's angle (a float from -360 to
// 360 degrees, in radians as softgl computes them) and the pulse's two cosines along
// every phase a train can reach within a scene (it starts at 1/n, n = 1..10, and moves
// by 1/k, k = +-10..109, wrapping at +-1; a scene lasts at most 300 s of steps 30 ms
// apart). And their quick sums against the series, bit for bit, over those arguments
// and the hard ones. The default run takes a sample; LUMITRAIL_TRIG_EXHAUSTIVE=1 takes
// every float angle and every phase of a scene, and far more of the rest, on all cores,
// and prints the largest difference found.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <numbers>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include "platform/trig.h"

namespace {

constexpr float kHalfPi = 1.5707962f;  // the pulse's constant
// A scene's steps: a clear at most 301 s after the last (300 s and the clock's second),
// steps at least 30 ms apart.
constexpr int kStepsPerScene = 301 * 1000000 / 30000 + 1;

bool Exhaustive() {
    const char* value = std::getenv("LUMITRAIL_TRIG_EXHAUSTIVE");
    return value && *value == '1';
}

// How many representable doubles lie between a and b (0: the same bits).
uint64_t UlpsApart(double a, double b) {
    auto ordered = [](double v) {
        int64_t bits = std::bit_cast<int64_t>(v);
        return bits < 0 ? INT64_MIN - bits : bits;
    };
    int64_t x = ordered(a), y = ordered(b);
    return x > y ? uint64_t(x - y) : uint64_t(y - x);
}

struct Tally {
    std::atomic<uint64_t> checked{0}, differing{0}, largest{0};
    std::atomic<double> worstArgument{0};

    void Compare(double argument, double mine, double library) {
        checked.fetch_add(1, std::memory_order_relaxed);
        uint64_t apart = UlpsApart(mine, library);
        if (apart == 0) return;
        differing.fetch_add(1, std::memory_order_relaxed);
        uint64_t seen = largest.load();
        while (apart > seen && !largest.compare_exchange_weak(seen, apart)) {
        }
        if (apart >= largest.load()) worstArgument.store(argument);
    }
    void Report(const char* what) const {
        std::printf("%s: %llu arguments, %llu differ from the C library, largest difference %llu ulp\n", what,
                    static_cast<unsigned long long>(checked.load()), static_cast<unsigned long long>(differing.load()),
                    static_cast<unsigned long long>(largest.load()));
        if (differing) std::printf("  e.g. at %.17g\n", worstArgument.load());
    }
};

// Runs body(i) for i in [0, count) on every core (one thread when sampling).
void ForEach(uint64_t count, const std::function<void(uint64_t)>& body) {
    unsigned threads = Exhaustive() ? std::max(1u, std::thread::hardware_concurrency()) : 1;
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (uint64_t i = t; i < count; i += threads) body(i);
        });
    for (std::thread& thread : pool) thread.join();
}

// Every rotation angle, in radians: the non-negative floats up to 360 in bit order
// (every 4999th when sampling), each also negated.
void ForEachRotationAngle(const std::function<void(double)>& visit) {
    const uint32_t last = std::bit_cast<uint32_t>(360.0f);
    const uint64_t stride = Exhaustive() ? 1 : 4999;
    const uint64_t blocks = 1024, perBlock = (uint64_t(last) + blocks) / blocks;
    ForEach(blocks, [&](uint64_t block) {
        for (uint64_t bits = block * perBlock; bits < std::min<uint64_t>((block + 1) * perBlock, last + 1);
             bits += stride) {
            for (float angle : {std::bit_cast<float>(uint32_t(bits)), -std::bit_cast<float>(uint32_t(bits))})
                visit(double(angle) * (std::numbers::pi / 180));
        }
    });
}

// A train's pulse phase: it starts at 1/n and moves by 1/k each step.
struct Orbit {
    int n, k;
};
constexpr uint64_t kOrbits = 2000;  // n = 1..10, k = +-10..109

Orbit OrbitOf(uint64_t index) {
    const int magnitude = int(index / 10 % 100) + 10;
    return {int(index % 10) + 1, index < kOrbits / 2 ? magnitude : -magnitude};
}

// visit(step, phase) for the phases of steps 0..steps, wrapping at +-1 as the module does.
template <typename Visit>
void Walk(Orbit orbit, int steps, Visit visit) {
    double phase = 1.0 / orbit.n;
    const double rate = 1.0 / orbit.k;
    for (int step = 0; step <= steps; ++step) {
        visit(step, phase);
        phase += rate;
        if (phase > 1.0) phase -= 2.0;
        if (phase < -1.0) phase += 2.0;
    }
}

// The C library is not always correctly rounded (glibc's cosine of 0.7610971984921413
// is 0.5008 ulp off); the portable functions differ from it there by one ulp.
TEST(Trig, RotationAnglesWithinOneUlpOfTheLibrary) {
    Tally sine, cosine;
    ForEachRotationAngle([&](double radians) {
        sine.Compare(radians, trig::Sin(radians), std::sin(radians));
        cosine.Compare(radians, trig::Cos(radians), std::cos(radians));
    });
    sine.Report("sin of rotation angles");
    cosine.Report("cos of rotation angles");
    EXPECT_LE(sine.largest.load(), 1u);
    EXPECT_LE(cosine.largest.load(), 1u);
}

// Where the two cosines differ, what the pulse makes of them does not: the copy's size
// float(pulse * scale + 1) and alpha float(1 - (size + 2) / (r + 5)), scale = max(r, 2),
// are the same for r = ceil(area / 115200) up to 1348, a target of 155 million pixels
// (16384 x 9400). So the module draws the same shapes with either. Above that they part
// once within a scene: at r = 1349 the copy at phase 1/10 + 1491/-68 is one float ulp
// smaller (92.8843079 for the C library's 92.8843155).
TEST(Trig, PulseSizesAndAlphasAsWithTheLibrary) {
    constexpr int kLargestR = 1348;
    const int steps = Exhaustive() ? kStepsPerScene : kStepsPerScene / 40;
    Tally inner, outer;
    std::atomic<uint64_t> differingCopies{0};
    ForEach(kOrbits, [&](uint64_t index) {
        const Orbit orbit = OrbitOf(index);
        Walk(orbit, steps, [&](int step, double phase) {
            const double a = kHalfPi * std::fabs(phase);
            const double c = std::cos(a), mineC = trig::Cos(a);
            inner.Compare(a, mineC, c);
            const double pulse = std::cos(kHalfPi * c), minePulse = trig::Cos(kHalfPi * mineC);
            outer.Compare(kHalfPi * c, trig::Cos(kHalfPi * c), pulse);
            if (pulse == minePulse) return;
            for (int r = 1; r <= kLargestR; ++r) {
                const double scale = std::max(double(r), 2.0), divisor = r + 5.0;
                const float size = float(pulse * scale + 1), mineSize = float(minePulse * scale + 1);
                const float alpha = float(1 - (size + 2) / divisor), mineAlpha = float(1 - (mineSize + 2) / divisor);
                if (size == mineSize && alpha == mineAlpha) continue;
                differingCopies.fetch_add(1);
                std::printf("  differs: phase 1/%d + %d/%d, r %d: size %.9g or %.9g, alpha %.9g or %.9g\n", orbit.n,
                            step + 1, orbit.k, r, double(size), double(mineSize), double(alpha), double(mineAlpha));
            }
        });
    });
    inner.Report("inner pulse cos");
    outer.Report("outer pulse cos");
    std::printf("pulse: %llu sizes or alphas differ\n", static_cast<unsigned long long>(differingCopies.load()));
    EXPECT_LE(inner.largest.load(), 1u);
    EXPECT_LE(outer.largest.load(), 1u);
    EXPECT_EQ(differingCopies.load(), 0u);
}

TEST(Trig, SpecialArguments) {
    for (double x : {0.0, 1e-300, -1e-300, 5e-324, std::numbers::pi / 2, std::numbers::pi, 2 * std::numbers::pi,
                     -2 * std::numbers::pi, 1e3, -1e3}) {
        EXPECT_EQ(std::bit_cast<uint64_t>(trig::Sin(x)), std::bit_cast<uint64_t>(std::sin(x))) << x;
        EXPECT_EQ(std::bit_cast<uint64_t>(trig::Cos(x)), std::bit_cast<uint64_t>(std::cos(x))) << x;
    }
    EXPECT_TRUE(std::isnan(trig::Sin(INFINITY)));
    EXPECT_TRUE(std::isnan(trig::Cos(NAN)));
}

// The quick sums against the series of the same reduced argument: Sin and Cos must give
// the series' bits wherever the quick sum decides, and the quick sums must keep within
// their error bound.
struct QuickTally {
    uint64_t checked = 0, differing = 0, quick = 0, summed = 0;
    double largestError = 0, worstArgument = 0;

    static double RelativeError(trig::Double2 quick, trig::Double2 series) {
        return std::fabs((quick.hi - series.hi) + (quick.lo - series.lo)) / std::fabs(series.hi);
    }
    void Check(double x) {
        ++checked;
        differing += std::bit_cast<uint64_t>(trig::Sin(x)) != std::bit_cast<uint64_t>(trig::CertainSin(x));
        differing += std::bit_cast<uint64_t>(trig::Cos(x)) != std::bit_cast<uint64_t>(trig::CertainCos(x));
        if (!std::isfinite(x)) return;
        const trig::Reduced q = trig::Reduce(x);
        if (!trig::QuickApplies(q.r)) return;
        quick += 2;
        summed += !trig::QuickSinOfReduced(q.r).has_value() + !trig::QuickCosOfReduced(q.r).has_value();
        const double error = std::max(RelativeError(trig::QuickSinSum(q.r), trig::SinSeries(q.r)),
                                      RelativeError(trig::QuickCosSum(q.r), trig::CosSeries(q.r)));
        if (error > largestError) largestError = error, worstArgument = x;
    }
    void Add(const QuickTally& other) {
        checked += other.checked, differing += other.differing, quick += other.quick, summed += other.summed;
        if (other.largestError > largestError) largestError = other.largestError, worstArgument = other.worstArgument;
    }
    void Report(const char* what) const {
        std::printf(
            "%s: %llu arguments, %llu differ; %llu quick sums, %llu (%.3g %%) summed by the series; largest "
            "quick error 2^%.1f at %.17g\n",
            what, static_cast<unsigned long long>(checked), static_cast<unsigned long long>(differing),
            static_cast<unsigned long long>(quick), static_cast<unsigned long long>(summed),
            quick ? 100.0 * double(summed) / double(quick) : 0.0, std::log2(largestError), worstArgument);
    }
};

// The bound the quick sums claim (platform/trig.h).
constexpr double kQuickError = 0x1p-68;

using Visit = std::function<void(double)>;

struct ArgumentSet {
    const char* name;
    void (*walk)(const Visit&);
};
void PrintTo(const ArgumentSet& set, std::ostream* out) { *out << set.name; }

// Runs visit on each of count arguments, in blocks over the cores when exhaustive; each
// block draws its own.
template <typename Draw>
void ForEachDrawn(uint64_t count, const Visit& visit, Draw draw) {
    constexpr uint64_t kBlocks = 64;
    ForEach(kBlocks, [&](uint64_t block) {
        std::mt19937_64 random(block + 1);
        for (uint64_t i = block; i < count; i += kBlocks) visit(draw(random));
    });
}

void Uniform(double limit, const Visit& visit) {
    ForEachDrawn(Exhaustive() ? 200000000 : 100000, visit, [limit](std::mt19937_64& random) {
        return std::uniform_real_distribution<double>(-limit, limit)(random);
    });
}

// The multiples of pi/4 up to 4000 pi/4 (beside the boundaries of the reduction, and
// where the result is zero or one) and their nearest doubles on either side.
void NearMultiplesOfQuarterPi(const Visit& visit) {
    const int neighbours = Exhaustive() ? 1024 : 8;
    ForEach(8001, [&](uint64_t index) {
        const double multiple = (int(index) - 4000) * (std::numbers::pi / 4);
        double up = multiple, down = multiple;
        visit(multiple);
        for (int i = 0; i < neighbours; ++i) {
            visit(up = std::nextafter(up, INFINITY));
            visit(down = std::nextafter(down, -INFINITY));
        }
    });
}

// Zeros, every power of two up to 1 with its neighbours, of both signs, and the
// non-finite.
void TinyAndSpecial(const Visit& visit) {
    for (double x : {0.0, -0.0, double(INFINITY), -double(INFINITY), double(NAN)}) visit(x);
    for (int exponent = -1074; exponent <= 0; ++exponent) {
        const double power = std::ldexp(1.0, exponent);
        for (double x : {power, std::nextafter(power, 0.0), std::nextafter(power, 1.0)}) {
            visit(x);
            visit(-x);
        }
    }
}

// Arguments whose sine or cosine lies within 2^-26 ulp of a rounding boundary (about
// 2^-79 of the value), found by a search over the sets above: the quick sum cannot
// decide that one, and a rounding test too narrow for its error gets some wrong.
void HardToRound(const Visit& visit) {
    for (double x :
         {-0x1.09480490a6037p-2, -0x1.b155e0b41d759p+1, 0x1.7a154fa6e898p+0, 0x1.83a72ec24434p+0, 0x1.4b68b7d666ap-1,
          -0x1.7b1fd3b2d3284p+0, 0x1.1fbc9c04d4e36p+2, 0x1.311afdb780ec2p+2, 0x1.88e44f6d685ap+2, -0x1.194aa853e4154p+0,
          0x1.5bdc98cf89876p+2, 0x1.bf52a8d4642p+9, 0x1.cfdf9d3f8085ap+9, -0x1.228b563c56532p+9, -0x1.69928d2535a94p+8,
          0x1.58ddf45c6c638p+7, 0x1.ffaed13dc901p+7})
        visit(x);
}

// clang-format off
const ArgumentSet kArgumentSets[] = {
    {"rotation angles", [](const Visit& visit) { ForEachRotationAngle(visit); }},
    {"pulse arguments", [](const Visit& visit) {
        // The inner cosine's argument and the outer one's.
        const int steps = Exhaustive() ? kStepsPerScene : kStepsPerScene / 80;
        ForEach(kOrbits, [&](uint64_t index) {
            Walk(OrbitOf(index), steps, [&](int, double phase) {
                const double a = kHalfPi * std::fabs(phase);
                visit(a);
                visit(kHalfPi * trig::Cos(a));
            });
        });
    }},
    {"within 2 pi", [](const Visit& visit) { Uniform(2 * std::numbers::pi, visit); }},
    {"within 1e3", [](const Visit& visit) { Uniform(1e3, visit); }},
    {"near multiples of pi/4", NearMultiplesOfQuarterPi},
    {"tiny and special", TinyAndSpecial},
    {"hard to round", HardToRound},
};
// clang-format on

class QuickSums : public testing::TestWithParam<ArgumentSet> {};

TEST_P(QuickSums, GiveTheSeriesBits) {
    QuickTally tally;
    std::mutex mutex;
    // One tally per visit, for the threads: cheap beside the four sums it checks.
    GetParam().walk([&](double x) {
        QuickTally one;
        one.Check(x);
        std::lock_guard<std::mutex> lock(mutex);
        tally.Add(one);
    });
    tally.Report(GetParam().name);
    EXPECT_EQ(tally.differing, 0u);
    EXPECT_LT(tally.largestError, kQuickError);
}

INSTANTIATE_TEST_SUITE_P(Trig, QuickSums, testing::ValuesIn(kArgumentSets), [](const auto& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

// The rounding test against sums at a given distance from a rounding boundary, relative
// to the sum: within the quick sums' bound it must leave the sum to the series, well
// outside it decide, on the boundary's side.
struct DecideCase {
    double hi, offset;
    bool decided;
};
void PrintTo(const DecideCase& c, std::ostream* out) { *out << c.hi << " at " << c.offset << " from a boundary"; }

class Decide : public testing::TestWithParam<DecideCase> {};

TEST_P(Decide, OnlyOutsideTheErrorBound) {
    const DecideCase c = GetParam();
    const double size = std::fabs(c.hi), half = (std::nextafter(size, INFINITY) - size) / 2;
    const std::optional<double> decided = trig::Decided({c.hi, std::copysign(half + c.offset * size, c.hi)});
    ASSERT_EQ(decided.has_value(), c.decided);
    if (decided) {
        EXPECT_EQ(*decided, c.offset > 0 ? std::nextafter(c.hi, c.hi * INFINITY) : c.hi);
    }
}

INSTANTIATE_TEST_SUITE_P(Trig, Decide,
                         testing::Values(DecideCase{1.0, kQuickError, false}, DecideCase{1.0, -kQuickError, false},
                                         DecideCase{-0.7, kQuickError, false},
                                         DecideCase{0x1p-400, -kQuickError, false}, DecideCase{1.0, 0x1p-62, true},
                                         DecideCase{1.0, -0x1p-62, true}, DecideCase{-0.7, 0x1p-62, true},
                                         DecideCase{0x1p-400, -0x1p-62, true}));

}  // namespace
