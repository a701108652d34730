// The portable sine and cosine against the C library of this machine, over the
// arguments the module and softgl give them: glRotatef's angle (a float from -360 to
// 360 degrees, in radians as softgl computes them) and the pulse's two cosines along
// every phase a train can reach within a scene (it starts at 1/n, n = 1..10, and moves
// by 1/k, k = +-10..109, wrapping at +-1; a scene lasts at most 300 s of steps 30 ms
// apart). The default run takes a sample; LUMITRAIL_TRIG_EXHAUSTIVE=1 takes every
// float angle and every phase of a scene, on all cores, and prints the largest
// difference found.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numbers>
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

// The C library is not always correctly rounded (glibc's cosine of 0.7610971984921413
// is 0.5008 ulp off); the portable functions differ from it there by one ulp.
TEST(Trig, RotationAnglesWithinOneUlpOfTheLibrary) {
    // The non-negative floats up to 360 in bit order; each is also taken negated.
    const uint32_t last = std::bit_cast<uint32_t>(360.0f);
    const uint64_t stride = Exhaustive() ? 1 : 4999;
    Tally sine, cosine;
    const uint64_t blocks = 1024, perBlock = (uint64_t(last) + blocks) / blocks;
    ForEach(blocks, [&](uint64_t block) {
        for (uint64_t bits = block * perBlock; bits < std::min<uint64_t>((block + 1) * perBlock, last + 1);
             bits += stride) {
            for (float angle : {std::bit_cast<float>(uint32_t(bits)), -std::bit_cast<float>(uint32_t(bits))}) {
                const double radians = double(angle) * (std::numbers::pi / 180);
                sine.Compare(radians, trig::Sin(radians), std::sin(radians));
                cosine.Compare(radians, trig::Cos(radians), std::cos(radians));
            }
        }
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
    // Start n = 1..10 and step k = +-10..109: 2000 orbits.
    ForEach(2000, [&](uint64_t orbit) {
        const int n = int(orbit % 10) + 1, magnitude = int(orbit / 10 % 100) + 10;
        const int k = orbit < 1000 ? magnitude : -magnitude;
        double phase = 1.0 / n;
        const double rate = 1.0 / k;
        for (int step = 0; step <= steps; ++step) {
            const double a = kHalfPi * std::fabs(phase);
            const double c = std::cos(a), mineC = trig::Cos(a);
            inner.Compare(a, mineC, c);
            const double pulse = std::cos(kHalfPi * c), minePulse = trig::Cos(kHalfPi * mineC);
            outer.Compare(kHalfPi * c, trig::Cos(kHalfPi * c), pulse);
            if (pulse != minePulse) {
                for (int r = 1; r <= kLargestR; ++r) {
                    const double scale = std::max(double(r), 2.0), divisor = r + 5.0;
                    const float size = float(pulse * scale + 1), mineSize = float(minePulse * scale + 1);
                    const float alpha = float(1 - (size + 2) / divisor),
                                mineAlpha = float(1 - (mineSize + 2) / divisor);
                    if (size == mineSize && alpha == mineAlpha) continue;
                    differingCopies.fetch_add(1);
                    std::printf("  differs: phase 1/%d + %d/%d, r %d: size %.9g or %.9g, alpha %.9g or %.9g\n", n,
                                step + 1, k, r, double(size), double(mineSize), double(alpha), double(mineAlpha));
                }
            }
            phase += rate;
            if (phase > 1.0) phase -= 2.0;
            if (phase < -1.0) phase += 2.0;
        }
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

}  // namespace
