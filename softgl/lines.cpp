// Lines. Aliased: OpenGL's parallelogram for wide lines, filled as a polygon. Smooth:
// the segment's rectangle with alpha weighted by coverage, one routine for any width
// and direction.
#include <algorithm>
#include <cmath>
#include <limits>

#include "softgl/context.h"

#ifdef SOFTGL_AVX2
#include <immintrin.h>
#endif

namespace softgl {
namespace {

// Turns a segment into pixels in one of two ways: DrawLine clips it, then either hands a
// four-cornered polygon to FillFan or queues it as a smooth line. A smooth line is described by a
// LineFrame, whose extents along and across Spans rewrites as column bounds that are linear in the
// row's centre. FindLineSpans evaluates those bounds for up to kBandRows rows into a LineSpans,
// which BlendLineSpans blends through BlendSpanCover or the AVX2 form. The plain and AVX2 span
// finders must agree, so a change to one belongs in the other too.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The smallest integer >= x and the largest <= x, for x > -1.
inline int Ceil(double x) {
    // The conversion truncates toward zero, so only a positive fraction needs the extra one: 2.3
    // gives 2 + 1, while -0.5 gives 0 and stays.
    const int i = int(x);
    return i + (i < x);
}
// Anything below zero gives -1, even far below; SmoothLineRows relies on this for a line above the
// picture, whose bottom must come out less than row 0.
inline int Floor(double x) { return x < 0 ? -1 : int(x); }

// The x where |u0 + du * x| <= limit (inLimit for the inside), with u0 = c + k * y,
// as slab `i` of the rows.
void SetSlab(LineRows& rows, int i, double c, double k, double du, double limit, double inLimit) {
    // The slab runs parallel to the rows, so x drops out and the division below is impossible: the
    // row as a whole is in or out, decided by c + k * y against the limits.
    if (du == 0) {
        rows.slope[i] = 0;
        rows.lo[i] = rows.inLo[i] = -kInfinity;
        rows.hi[i] = rows.inHi[i] = kInfinity;
        rows.c[i] = c;
        rows.k[i] = k;
        rows.limit[i] = limit;
        rows.inLimit[i] = inLimit;
        return;
    }
    // Solves c + k * y + du * x = -limit and = limit for x, leaving the y part to the slope. With
    // c = 0, k = 0.6, du = 0.8 and limit 4 the bounds are -5 and 5 with slope -0.75; at y = 4 they
    // are -8 and 2, and 0.6 * 4 + 0.8 * 2 is indeed 4.
    const double a = (-limit - c) / du, b = (limit - c) / du;
    const double inA = (-inLimit - c) / du, inB = (inLimit - c) / du;
    rows.slope[i] = -k / du;
    // Dividing by a negative du turns the inequality round, so the two ends change places.
    rows.lo[i] = du > 0 ? a : b;
    rows.hi[i] = du > 0 ? b : a;
    rows.inLo[i] = du > 0 ? inA : inB;
    rows.inHi[i] = du > 0 ? inB : inA;
    // Neutral values: the row test of a parallel slab then passes for this one without a branch.
    rows.c[i] = rows.k[i] = 0;
    rows.limit[i] = rows.inLimit[i] = kInfinity;
}

// A pixel centre is touched while |u| < hl + 1/2 and |v| < hw + 1/2, and wholly inside
// while |u| <= hl - 1/2 and |v| <= hw - 1/2, u along the segment and v across.
LineRows Spans(const LineFrame& f, double right) {
    LineRows rows;
    // Expands u = (x - mx) * tx + (y - my) * ty into a constant, a y factor and an x factor; the
    // next call does the same for v with the normal.
    SetSlab(rows, 0, -f.mx * f.tx - f.my * f.ty, f.ty, f.tx, f.hl + 0.5, f.hl - 0.5);
    SetSlab(rows, 1, -f.mx * f.nx - f.my * f.ny, f.ny, f.nx, f.hw + 0.5, f.hw - 0.5);
    // Where the coverage is 1, the paint's alpha needs no working out.
    if (!(f.hl > 0.5 && f.hw > 0.5))
        for (int i = 0; i < 2; ++i) {
            // A rectangle no more than a pixel long or wide claims no inside. These infinities
            // keep inLo above inHi whatever the slope adds, so every touched pixel goes through
            // the cover.
            rows.inLo[i] = kInfinity;
            rows.inHi[i] = -kInfinity;
        }
    rows.right = right;
    rows.mx = f.mx;
    rows.my = f.my;
    rows.tx = f.tx;
    rows.ty = f.ty;
    rows.nx = f.nx;
    rows.ny = f.ny;
    return rows;
}

void FindLineSpansPlain(const LineRows& l, int top, int count, LineSpans& s) {
    for (int r = 0; r < count; ++r) {
        // A row left by one of the `continue`s keeps these zeros, an empty span that
        // BlendSpanCover returns from at once.
        s.x0[r] = s.x1[r] = s.solid0[r] = s.solid1[r] = 0;
        s.u[r] = s.v[r] = 0;
        const double py = top + r + 0.5;
        // Starting from 0.5, the centre of column 0, clips to the picture and also keeps lo - 0.5
        // at or above 0, as Ceil requires.
        const double lo = std::max(std::max(0.5, l.lo[0] + l.slope[0] * py), l.lo[1] + l.slope[1] * py);
        const double hi = std::min(std::min(l.right, l.hi[0] + l.slope[0] * py), l.hi[1] + l.slope[1] * py);
        const double along = std::fabs(l.c[0] + l.k[0] * py), across = std::fabs(l.c[1] + l.k[1] * py);
        if (!(lo <= hi) || !(along <= l.limit[0]) || !(across <= l.limit[1])) continue;
        const int first = Ceil(lo - 0.5), last = Floor(hi - 0.5);
        // The bounds can be in order and still fall between two centres: lo 3.6 and hi 4.3 give
        // first 4 and last 3.
        if (first > last) continue;
        const double inLo = std::max(std::max(lo, l.inLo[0] + l.slope[0] * py), l.inLo[1] + l.slope[1] * py);
        const double inHi = std::min(std::min(hi, l.inHi[0] + l.slope[0] * py), l.inHi[1] + l.slope[1] * py);
        // The default is an empty inside at the end of the span: both solid0 and solid1 become x1.
        int solidFirst = last + 1, solidLast = last;
        // The comparison must come before the conversions to int, since the inner bounds are
        // infinite when the line has no inside.
        if (inLo <= inHi && along <= l.inLimit[0] && across <= l.inLimit[1]) {
            solidFirst = Ceil(inLo - 0.5);
            solidLast = Floor(inHi - 0.5);
            if (solidFirst > solidLast) solidFirst = last + 1, solidLast = last;
        }
        const double cx = first + 0.5;
        s.x0[r] = first;
        // The stored ends are exclusive: lo 2.2 and hi 9.9 give first 2 and last 9, kept as 2 and
        // 10.
        s.x1[r] = last + 1;
        s.solid0[r] = solidFirst;
        s.solid1[r] = solidLast + 1;
        s.u[r] = float((cx - l.mx) * l.tx + (py - l.my) * l.ty);
        s.v[r] = float((cx - l.mx) * l.nx + (py - l.my) * l.ny);
    }
}

#ifdef SOFTGL_AVX2
// base + slope * py in four rows.
SOFTGL_TARGET_AVX2 inline __m256d Bound(double base, double slope, __m256d py) {
    // A separate multiply and add round twice; a fused one could move a bound across a pixel
    // centre and part from the plain loop.
    return _mm256_add_pd(_mm256_set1_pd(base), _mm256_mul_pd(_mm256_set1_pd(slope), py));
}

SOFTGL_TARGET_AVX2 inline __m256d Within(__m256d x, double limit) {
    return _mm256_cmp_pd(x, _mm256_set1_pd(limit), _CMP_LE_OQ);
}

// The rows' int32 lanes, zero where `valid` is not set.
SOFTGL_TARGET_AVX2 inline void Store(int32_t* out, __m256d x, __m256d valid) {
    // Masking comes before the conversion, so an invalid lane converts 0.0. The aligned store
    // holds because LineSpans aligns its arrays and r moves in fours.
    _mm_store_si128(reinterpret_cast<__m128i*>(out), _mm256_cvttpd_epi32(_mm256_and_pd(x, valid)));
}

// Four rows at once, each lane as the plain loop works out its row.
SOFTGL_TARGET_AVX2 void FindLineSpansAvx2(const LineRows& l, int top, int count, LineSpans& s) {
    // -0.0 has just the sign bit set; clearing that bit with andnot gives the absolute value.
    const __m256d half = _mm256_set1_pd(0.5), sign = _mm256_set1_pd(-0.0);
    // The last group may run past count, but not past the arrays, because kBandRows is a multiple
    // of four. With count 5, the group at r = 4 has one real row and writes zeros for the other
    // three.
    for (int r = 0; r < count; r += 4) {
        const __m128i row = _mm_add_epi32(_mm_set1_epi32(top + r), _mm_setr_epi32(0, 1, 2, 3));
        const __m256d py = _mm256_add_pd(_mm256_cvtepi32_pd(row), half);
        const __m256d lo =
            _mm256_max_pd(_mm256_max_pd(half, Bound(l.lo[0], l.slope[0], py)), Bound(l.lo[1], l.slope[1], py));
        const __m256d hi = _mm256_min_pd(_mm256_min_pd(_mm256_set1_pd(l.right), Bound(l.hi[0], l.slope[0], py)),
                                         Bound(l.hi[1], l.slope[1], py));
        const __m256d along = _mm256_andnot_pd(sign, Bound(l.c[0], l.k[0], py));
        const __m256d across = _mm256_andnot_pd(sign, Bound(l.c[1], l.k[1], py));
        const __m256d first = _mm256_round_pd(_mm256_sub_pd(lo, half), _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC);
        const __m256d last = _mm256_round_pd(_mm256_sub_pd(hi, half), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        // The lanes of rows top .. top + count - 1.
        const __m128i left = _mm_sub_epi32(_mm_set1_epi32(count - r), _mm_setr_epi32(0, 1, 2, 3));
        // Sign extension widens each 32-bit mask to the 64-bit lane of its double.
        const __m256d inRange = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm_cmpgt_epi32(left, _mm_setzero_si128())));
        // Gathers the tests on which the plain loop skips a row. Missed lanes are still worked
        // out, then zeroed when stored.
        const __m256d valid = _mm256_and_pd(
            _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(lo, hi, _CMP_LE_OQ), Within(along, l.limit[0])),
                          _mm256_and_pd(Within(across, l.limit[1]), _mm256_cmp_pd(first, last, _CMP_LE_OQ))),
            inRange);
        const __m256d inLo =
            _mm256_max_pd(_mm256_max_pd(lo, Bound(l.inLo[0], l.slope[0], py)), Bound(l.inLo[1], l.slope[1], py));
        const __m256d inHi =
            _mm256_min_pd(_mm256_min_pd(hi, Bound(l.inHi[0], l.slope[0], py)), Bound(l.inHi[1], l.slope[1], py));
        const __m256d solidFirst =
            _mm256_round_pd(_mm256_sub_pd(inLo, half), _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC);
        const __m256d solidLast = _mm256_round_pd(_mm256_sub_pd(inHi, half), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
        const __m256d solid = _mm256_and_pd(
            _mm256_and_pd(_mm256_cmp_pd(inLo, inHi, _CMP_LE_OQ), _mm256_cmp_pd(solidFirst, solidLast, _CMP_LE_OQ)),
            _mm256_and_pd(Within(along, l.inLimit[0]), Within(across, l.inLimit[1])));
        const __m256d end = _mm256_add_pd(last, _mm256_set1_pd(1));
        // Lanes without an inside take `end` for both limits, the same empty range as in the plain
        // loop.
        const __m256d solid0 = _mm256_blendv_pd(end, solidFirst, solid);
        const __m256d solid1 = _mm256_blendv_pd(end, _mm256_add_pd(solidLast, _mm256_set1_pd(1)), solid);
        const __m256d cx = _mm256_add_pd(first, half);
        const __m256d dx = _mm256_sub_pd(cx, _mm256_set1_pd(l.mx)), dy = _mm256_sub_pd(py, _mm256_set1_pd(l.my));
        const __m256d u =
            _mm256_add_pd(_mm256_mul_pd(dx, _mm256_set1_pd(l.tx)), _mm256_mul_pd(dy, _mm256_set1_pd(l.ty)));
        const __m256d v =
            _mm256_add_pd(_mm256_mul_pd(dx, _mm256_set1_pd(l.nx)), _mm256_mul_pd(dy, _mm256_set1_pd(l.ny)));
        // Missed rows give zeros.
        Store(s.x0 + r, first, valid);
        Store(s.x1 + r, end, valid);
        Store(s.solid0 + r, solid0, valid);
        Store(s.solid1 + r, solid1, valid);
        _mm_store_ps(s.u + r, _mm256_cvtpd_ps(_mm256_and_pd(u, valid)));
        _mm_store_ps(s.v + r, _mm256_cvtpd_ps(_mm256_and_pd(v, valid)));
    }
}
#endif

}  // namespace

void FindLineSpans(const LineRows& line, int top, int count, LineSpans& spans, [[maybe_unused]] Kernel kernel) {
#ifdef SOFTGL_AVX2
    // The AVX2 code is built by a function attribute, whatever the rest of the program targets, so
    // the processor has to be asked before it is called.
    if (kernel != Kernel::Plain && __builtin_cpu_supports("avx2")) return FindLineSpansAvx2(line, top, count, spans);
#endif
    FindLineSpansPlain(line, top, count, spans);
}

LineFrame MakeLineFrame(const Vertex& a, const Vertex& b, double width) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length = std::sqrt(dx * dx + dy * dy);
    LineFrame f;
    // Written as a negation so that a NaN length counts as empty too; the axes then default to x
    // and y instead of dividing by zero.
    f.empty = !(length > 0);
    f.tx = f.empty ? 1 : dx / length;
    f.ty = f.empty ? 0 : dy / length;
    // The direction turned by a quarter: from (0, 0) to (6, 8) the length is 10, the direction
    // (0.6, 0.8) and the normal (-0.8, 0.6).
    f.nx = -f.ty;
    f.ny = f.tx;
    f.mx = (a.x + b.x) / 2;
    f.my = (a.y + b.y) / 2;
    f.hl = length / 2;
    f.hw = width / 2;
    return f;
}

void SmoothLineRows(const Context& c, const LineFrame& f, int& top, int& bottom) {
    // Half the height of the rectangle grown by half a pixel on each side, the same growth Spans
    // applies. A horizontal line one pixel wide at y = 10 has reach 1 and touches rows 9 and 10.
    const double reach = std::fabs(f.ty) * (f.hl + 0.5) + std::fabs(f.ny) * (f.hw + 0.5);
    // The inner maximum keeps Ceil's argument above -1. Top is not held to the picture's height: a
    // line below the picture ends with top > bottom, which means no rows.
    top = f.empty ? 0 : std::max(Ceil(std::max(f.my - reach - 0.5, -0.5)), 0);
    bottom = f.empty ? -1 : std::min(Floor(f.my + reach - 0.5), c.target.height - 1);
}

LineRows MakeLineRows(const Vertex& a, const Vertex& b, double width, int pictureWidth) {
    return Spans(MakeLineFrame(a, b, width), pictureWidth - 0.5);
}

// The coverage of a pixel is the overlap of the rectangle with a pixel-sized square
// turned with the segment: exact for axis-aligned lines, and it sums to the
// rectangle's area in every direction.
void SmoothLine(Context& c, const Paint& paint, const LineFrame& f, int top, int bottom) {
    const LineRows rows = Spans(f, c.target.width - 0.5);
    // One column to the right moves u by tx and v by nx. The u and v here are placeholders, as
    // each row brings its own in the spans.
    const Cover line{.u = 0, .du = float(f.tx), .hl = float(f.hl), .v = 0, .dv = float(f.nx), .hw = float(f.hw)};
    LineSpans spans;
    // LineSpans has room for kBandRows rows, so a taller range goes in batches.
    for (int y = top; y <= bottom; y += kBandRows) {
        const int count = std::min(bottom - y + 1, kBandRows);
        FindLineSpans(rows, y, count, spans, Kernel::Fastest);
        BlendLineSpans(c, paint, line, y, count, spans);
    }
}

void BlendSpanCover(Context& c, const Paint& paint, int y, int x0, int x1, const Cover& cover, int solid0, int solid1) {
    if (x0 >= x1) return;
    uint32_t* row = c.target.pixels + y * c.target.stride;
    Count(c, y, x1 - x0);
    const bool usual = Usual(paint);
    const uint32_t r0 = paint.source[0], r1 = paint.source[1], r2 = paint.source[2];
    // The threshold table holds its period twice, so a piece of at most one period can be read
    // contiguously from whatever column it starts at.
    for (int x = x0; x < x1; x += kThresholdPeriod) {
        const int n = std::min(x1 - x, kThresholdPeriod);
        const uint16_t* t = RowThresholds(c, y, x);
        // No cover weighs above 1; the usual run needs alphas below 1.
        if (usual && paint.alpha < kUnit) {
            // The solid columns are made relative to this piece and may lie outside it: solid 100
            // .. 2000 of a span from column 0 becomes -924 .. 976 in the piece starting at 1024.
            BlendRun(Run{.pixels = row + x,
                         .n = n,
                         .source = Pack(paint.source),
                         .alpha = paint.alpha,
                         .cover = &cover,
                         .coverIndex = x - x0,
                         .thresholds = t,
                         .offset = paint.ditherOffset,
                         .solidBegin = solid0 - x,
                         .solidEnd = solid1 - x,
                         .room = c.target.width - x},
                     Kernel::Fastest);
            continue;
        }
        for (int i = 0; i < n; ++i) {
            const bool solid = x + i >= solid0 && x + i < solid1;
            const int32_t ai = solid ? paint.alpha : CoverAlpha(cover, x - x0 + i, float(paint.alpha));
            // The cover acts through the alpha in the blend factors, not on the colour: with ONE,
            // ZERO the colour is written unweighted and the cover shows only in the alpha byte.
            const uint32_t fs = uint32_t(paint.srcBase + paint.srcSlope * ai);
            const uint32_t fd = uint32_t(paint.dstBase + paint.dstSlope * ai);
            const uint32_t sa = SourceAlpha(ai);
            const uint32_t ti = Threshold(t[4 * i], paint.ditherOffset), d = row[x + i];
            row[x + i] = BlendPixel(d, fd, r0 * fs, r1 * fs, r2 * fs, sa * fs, ti);
        }
    }
}

void BlendLineSpans(Context& c, const Paint& paint, const Cover& line, int top, int count, const LineSpans& spans) {
#ifdef SOFTGL_AVX2
    // The same condition under which BlendSpanCover uses BlendRun; other factors and full alpha
    // take the row by row path below.
    if (Usual(paint) && paint.alpha < kUnit && __builtin_cpu_supports("avx2"))
        return BlendLineSpansAvx2(c, paint, line, top, count, spans);
#endif
    for (int k = 0; k < count; ++k)
        BlendSpanCover(
            c, paint, top + k, spans.x0[k], spans.x1[k],
            Cover{.u = spans.u[k], .du = line.du, .hl = line.hl, .v = spans.v[k], .dv = line.dv, .hw = line.hw},
            spans.solid0[k], spans.solid1[k]);
}

void DrawLine(Context& c, const Paint& paint, Vertex a, Vertex b) {
    // After this clip, half the greatest width, 512, still leaves the widened quad well within
    // kGuardBand.
    if (!ClipSegment(a, b, GuardBox(c.target, kLineGuardBand))) return;
    if (c.lineSmooth) return QueueLine(c, paint, a, b, std::min(c.lineWidth, kMaxLineWidth));
    // OpenGL rounds the width of aliased lines and widens x-major lines vertically.
    const double half = std::clamp(std::round(c.lineWidth), 1.0f, kMaxLineWidth) / 2;
    const bool xMajor = std::fabs(b.x - a.x) >= std::fabs(b.y - a.y);
    // Shifting along one axis gives a parallelogram with upright or level ends, not square ones.
    // Width 3 from (2, 3.5) to (8, 3.5) spans y 2 to 5 and fills rows 2, 3 and 4.
    const double ox = xMajor ? 0 : half, oy = xMajor ? half : 0;
    // The first end is drawn and the last is not. The tie rule takes the left (top)
    // end, so a line running the other way moves by one fixed-point step: no pixel
    // centre lies within it, and the other end is taken instead.
    const double step = 1.0 / kSubpixel;
    // Running from x = 8.5 to 2.5, the shifted quad covers the centres 3.5 to 8.5, so the first
    // end is drawn and the last is not.
    const double sx = xMajor && b.x < a.x ? step : 0, sy = !xMajor && b.y < a.y ? step : 0;
    const Vertex quad[4] = {{a.x - ox + sx, a.y - oy + sy, a.z},
                            {b.x - ox + sx, b.y - oy + sy, b.z},
                            {b.x + ox + sx, b.y + oy + sy, b.z},
                            {a.x + ox + sx, a.y + oy + sy, a.z}};
    FillFan(c, paint, quad, 4);
}

}  // namespace softgl
