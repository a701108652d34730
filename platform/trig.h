// Sine and cosine that give the same double on every machine, for the module's pulse
// and softgl's rotation. The C library's differ between platforms (glibc's and
// WebAssembly's musl round some inputs the other way), and one ulp changes a picture.
//
// The argument is reduced by pi/2 in three exact parts and the Taylor series summed in
// double-double arithmetic (about 100 bits), which is then rounded once: the result is
// the correctly rounded value unless the true one lies within about 2^-95 of a rounding
// boundary. Only plain IEEE additions, multiplications and divisions are used (no fused
// multiply-add: the build contracts nothing), so every machine computes the same bits.
// Meant for |x| up to a few thousand; the module's arguments lie in [-2 pi, 2 pi].
#pragma once

#include <cmath>

namespace trig {

struct Double2 {
    double hi, lo;
};

inline Double2 TwoSum(double a, double b) {
    const double s = a + b, v = s - a;
    return {s, (a - (s - v)) + (b - v)};
}

inline Double2 FastTwoSum(double a, double b) {  // |a| >= |b|
    const double s = a + b;
    return {s, b - (s - a)};
}

// Dekker's exact product, without a fused multiply-add.
inline Double2 TwoProduct(double a, double b) {
    constexpr double kSplitter = 134217729.0;  // 2^27 + 1
    const double p = a * b;
    const double ta = kSplitter * a, ah = ta - (ta - a), al = a - ah;
    const double tb = kSplitter * b, bh = tb - (tb - b), bl = b - bh;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

inline Double2 Add(Double2 a, Double2 b) {
    Double2 s = TwoSum(a.hi, b.hi);
    const Double2 t = TwoSum(a.lo, b.lo);
    s = FastTwoSum(s.hi, s.lo + t.hi);
    return FastTwoSum(s.hi, s.lo + t.lo);
}

inline Double2 Multiply(Double2 a, Double2 b) {
    const Double2 p = TwoProduct(a.hi, b.hi);
    return FastTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

inline Double2 Divide(Double2 a, double d) {
    const double q = a.hi / d;
    const Double2 p = TwoProduct(q, d);
    return FastTwoSum(q, ((a.hi - p.hi) - p.lo + a.lo) / d);
}

// 1 - r2 / (n (n + 1)) (1 - r2 / ((n + 2) (n + 3)) (...)), the nested form of both
// series: n = 2 gives sin(r) / r, n = 1 gives cos(r). Thirteen levels leave a term
// below 2^-100 of the sum for |r| <= pi/4.
inline Double2 Series(Double2 r2, int first) {
    constexpr int kLevels = 13;
    Double2 sum{1, 0};
    for (int level = kLevels - 1; level >= 0; --level) {
        const double n = first + 2 * level;
        const Double2 term = Divide(Multiply(r2, sum), n * (n + 1));
        sum = Add({1, 0}, {-term.hi, -term.lo});
    }
    return sum;
}

struct Reduced {
    Double2 r;     // x - quadrant * pi/2, |r| <= pi/4 (and a hair)
    int quadrant;  // mod 4
};

inline Reduced Reduce(double x) {
    // pi/2 as three 33-bit parts (their products with a small integer are exact) and a
    // rounded fourth.
    constexpr double kPiOver2Part1 = 1.57079632673412561417e+00;
    constexpr double kPiOver2Part2 = 6.07710050630396597660e-11;
    constexpr double kPiOver2Part3 = 2.02226624871116645580e-21;
    constexpr double kPiOver2Part4 = 8.47842766036889956997e-32;
    constexpr double kTwoOverPi = 6.36619772367581382433e-01;
    const double k = std::floor(x * kTwoOverPi + 0.5);
    Double2 r = TwoSum(x - k * kPiOver2Part1, -(k * kPiOver2Part2));
    r = Add(r, {-(k * kPiOver2Part3), 0});
    r = Add(r, {-(k * kPiOver2Part4), 0});
    return {r, int(static_cast<long long>(k) & 3)};
}

inline double SinOfReduced(Double2 r) {
    const Double2 s = Multiply(r, Series(Multiply(r, r), 2));
    return s.hi + s.lo;
}

inline double CosOfReduced(Double2 r) {
    const Double2 c = Series(Multiply(r, r), 1);
    return c.hi + c.lo;
}

inline double Sin(double x) {
    if (!std::isfinite(x)) return x - x;  // NaN, as the C library gives
    const Reduced q = Reduce(x);
    switch (q.quadrant) {
    case 0: return SinOfReduced(q.r);
    case 1: return CosOfReduced(q.r);
    case 2: return -SinOfReduced(q.r);
    default: return -CosOfReduced(q.r);
    }
}

inline double Cos(double x) {
    if (!std::isfinite(x)) return x - x;
    const Reduced q = Reduce(x);
    switch (q.quadrant) {
    case 0: return CosOfReduced(q.r);
    case 1: return -SinOfReduced(q.r);
    case 2: return -CosOfReduced(q.r);
    default: return SinOfReduced(q.r);
    }
}

}  // namespace trig
