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
//
// That series is slow (two divisions at each of its 13 levels), so a quick sum of the
// same reduced argument comes first, good to 2^-68: where every value that close to it
// rounds to one double, that double is the correctly rounded one, and so the one the
// series gives. Only near a rounding boundary (about one argument in ten thousand) is
// the series summed.
#pragma once

#include <array>
#include <cmath>
#include <optional>

namespace trig {

struct Double2 {
    double hi, lo;
};

inline Double2 TwoSum(double a, double b) {
    const double s = a + b, v = s - a;
    return {s, (a - (s - v)) + (b - v)};
}

constexpr Double2 FastTwoSum(double a, double b) {  // |a| >= |b|
    const double s = a + b;
    return {s, b - (s - a)};
}

// Dekker's exact product, without a fused multiply-add.
constexpr Double2 TwoProduct(double a, double b) {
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

constexpr Double2 Divide(Double2 a, double d) {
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

// The series of the reduced argument, before its rounding.
inline Double2 SinSeries(Double2 r) { return Multiply(r, Series(Multiply(r, r), 2)); }
inline Double2 CosSeries(Double2 r) { return Series(Multiply(r, r), 1); }

inline double Rounded(Double2 s) { return s.hi + s.lo; }

// c + z s, for |z s| < |c|: the exact product of the high parts is added to c without
// error, and the low parts are summed in double (they stay below 4 ulp of the result,
// so their roundings are below 2^-100 of it). Cheaper than Add(c, Multiply(z, s)).
inline Double2 MultiplyAdd(Double2 c, Double2 z, Double2 s) {
    const Double2 p = TwoProduct(z.hi, s.hi);
    const Double2 sum = FastTwoSum(c.hi, p.hi);
    return {sum.hi, sum.lo + (c.lo + (p.lo + (z.hi * s.lo + z.lo * s.hi)))};
}

// 1 / n! for n = 0..21, each within 2^-100 of its value, relatively.
inline constexpr std::array<Double2, 22> kInverseFactorials = [] {
    std::array<Double2, 22> table{};
    table[0] = {1, 0};
    for (int n = 1; n < 22; ++n) table[n] = Divide(table[n - 1], n);
    return table;
}();

// The quick sums' coefficients of z^k = r^2k, k = 0..10: (-1)^k / (2k + first - 1)!,
// first 2 for sin(r) / r and 1 for cos(r), as in Series.
using Coefficients = std::array<Double2, 11>;
constexpr Coefficients QuickCoefficients(int first) {
    Coefficients c{};
    for (int k = 0; k < 11; ++k) {
        const Double2 f = kInverseFactorials[2 * k + first - 1];
        c[k] = k % 2 ? Double2{-f.hi, -f.lo} : f;
    }
    return c;
}
inline constexpr Coefficients kSinCoefficients = QuickCoefficients(2), kCosCoefficients = QuickCoefficients(1);

// c[from] + c[from + 1] z + ... + c[to] z^(to - from) in double, by Horner's rule.
inline double Polynomial(const Coefficients& c, int from, int to, double z) {
    double sum = c[to].hi;
    for (int k = to - 1; k >= from; --k) sum = c[k].hi + z * sum;
    return sum;
}

// The quick sum's error bound, relative to the result. With u = 2^-53, z <= 0.79^2 and
// t = |c[4]| z^4, the first term summed in double (2^-18.0 for the cosine, 2^-21.2 for
// sin(r) / r; the results are at least 0.70 and 0.899 |r|), the errors are:
// - the terms from z^4 on by Horner's rule, each coefficient at most 1/90 of the one
//   before, with the coefficients' roundings: below 2.1 u t;
// - their product with z rounded, and without z's low part: 2 u t;
// - the first term left out (z^11): 2^-77 of the result;
// - r.lo through the derivative (|r.lo| <= 2^-52 |r.hi|), whose low-order sine or cosine
//   leaves out its z^5 term (2^-25): 2^-77, and r.lo^2 / 2: 2^-104;
// - the double-double levels, the constants and the final sum: below 2^-99.
// Together below 4.2 u 2^-18.0 / 0.70 + 2^-76 < 2^-68.3 for the cosine and 2^-71.8 for
// the sine. Outside these bounds of r (and below 2^-500, where the products' low parts
// could be subnormal) the series is summed instead.
inline bool QuickApplies(Double2 r) {
    const double size = std::fabs(r.hi);
    return size >= 0x1p-500 && size <= 0.79 && std::fabs(r.lo) <= 0x1p-52 * size;
}

// Sum over k of c[k] z^k: from z^4 on in double (their roundings stay below 2^-68 of the
// sum), c[3] + z (...) with the product in double, then three levels in double-double.
inline Double2 QuickSeries(Double2 z, const Coefficients& c) {
    const Double2 third = FastTwoSum(c[3].hi, z.hi * Polynomial(c, 4, 10, z.hi));
    Double2 sum{third.hi, third.lo + c[3].lo};
    for (int k = 2; k >= 0; --k) sum = MultiplyAdd(c[k], z, sum);
    return sum;
}

// sin(hi + lo) = sin(hi) + lo cos(hi) and cos(hi + lo) = cos(hi) - lo sin(hi), but for
// lo^2 / 2; lo's term needs only a short polynomial.
inline Double2 QuickSinSum(Double2 r) {
    const Double2 z = TwoProduct(r.hi, r.hi);
    const Double2 ratio = QuickSeries(z, kSinCoefficients);
    const Double2 s = TwoProduct(r.hi, ratio.hi);
    return {s.hi, s.lo + (r.hi * ratio.lo + r.lo * Polynomial(kCosCoefficients, 0, 4, z.hi))};
}

inline Double2 QuickCosSum(Double2 r) {
    const Double2 z = TwoProduct(r.hi, r.hi);
    const Double2 c = QuickSeries(z, kCosCoefficients);
    return {c.hi, c.lo - r.lo * (r.hi * Polynomial(kSinCoefficients, 0, 4, z.hi))};
}

// Twice the bound, so that the true value, and the series' sum within 2^-95 of it, lie
// inside it; it also covers the roundings of this test.
constexpr double kQuickRadius = 0x1p-67;

// The double that hi + lo and every value within kQuickRadius of it round to, if one does.
inline std::optional<double> Decided(Double2 s) {
    const double e = kQuickRadius * std::fabs(s.hi);
    const double up = s.hi + (s.lo + e), down = s.hi + (s.lo - e);
    if (up != down) return std::nullopt;
    return up;
}

inline std::optional<double> QuickSinOfReduced(Double2 r) {
    return QuickApplies(r) ? Decided(QuickSinSum(r)) : std::nullopt;
}
inline std::optional<double> QuickCosOfReduced(Double2 r) {
    return QuickApplies(r) ? Decided(QuickCosSum(r)) : std::nullopt;
}

inline double SinOfReduced(Double2 r) {
    const std::optional<double> quick = QuickSinOfReduced(r);
    return quick ? *quick : Rounded(SinSeries(r));
}
inline double CosOfReduced(Double2 r) {
    const std::optional<double> quick = QuickCosOfReduced(r);
    return quick ? *quick : Rounded(CosSeries(r));
}
inline double CertainSinOfReduced(Double2 r) { return Rounded(SinSeries(r)); }
inline double CertainCosOfReduced(Double2 r) { return Rounded(CosSeries(r)); }

// sin(x + shift pi/2) from the sine and cosine of the reduced argument.
template <double (*SinOf)(Double2), double (*CosOf)(Double2)>
double SinShifted(double x, int shift) {
    if (!std::isfinite(x)) return x - x;  // NaN, as the C library gives
    const Reduced q = Reduce(x);
    switch ((q.quadrant + shift) & 3) {
    case 0: return SinOf(q.r);
    case 1: return CosOf(q.r);
    case 2: return -SinOf(q.r);
    default: return -CosOf(q.r);
    }
}

inline double Sin(double x) { return SinShifted<SinOfReduced, CosOfReduced>(x, 0); }
inline double Cos(double x) { return SinShifted<SinOfReduced, CosOfReduced>(x, 1); }

// The series alone, for the tests that hold the quick sums to it.
inline double CertainSin(double x) { return SinShifted<CertainSinOfReduced, CertainCosOfReduced>(x, 0); }
inline double CertainCos(double x) { return SinShifted<CertainSinOfReduced, CertainCosOfReduced>(x, 1); }

}  // namespace trig
