// The blend kernels: runs of pixels blended with the usual factors and the rounding of
// exact fades, by plain loops and by AVX2 and WebAssembly SIMD ones that give the same
// values.
#include <algorithm>
#include <cstring>

#include "softgl/context.h"

#ifdef SOFTGL_AVX2
#include <immintrin.h>
#endif
#ifdef SOFTGL_SIMD128
#include <wasm_simd128.h>
#endif

namespace softgl {
namespace {

// Overlap of a unit interval centred at d with [-h, h].
inline float Overlap(float d, float h) {
    const float ad = d < 0 ? -d : d;
    float v = h + 0.5f - ad;
    v = v < 2 * h ? v : 2 * h;
    v = v < 1 ? v : 1;
    return v > 0 ? v : 0;
}

// Pixels go in groups of eight, whose 128-bit lanes the vector loops split into a low
// half (pixels 0, 1, 4, 5) and a high half (2, 3, 6, 7) of four thresholds each. Groups
// go in pairs, blocks of sixteen pixels: the low halves of both, then their high halves,
// so that the loops take sixteen pixels' thresholds as two runs of 32 and eight
// pixels' as two runs of 16, kHighHalf apart.
constexpr int kGroupOrder[8] = {0, 1, 4, 5, 2, 3, 6, 7};
constexpr int kHighHalf = 32;
// Where the low half of group g starts.
constexpr int GroupThresholds(int g) { return 64 * (g >> 1) + 16 * (g & 1); }
// Where the thresholds of pixel k of a run start.
int ThresholdIndex(int k) {
    const int slot = kGroupOrder[k & 7];
    return GroupThresholds(k >> 3) + (slot & 3) * 4 + (slot >> 2) * kHighHalf;
}

bool Solid(const Run& r, int i) { return i >= r.solidBegin && i < r.solidEnd; }

// A covered run of eight or more whose pixels outside the solid part lie within its
// first and last four blends those eight as one group and the solid ones between them
// as a constant run.
bool SplitRun(int n, int solidBegin, int solidEnd) { return n >= 8 && solidBegin <= 4 && solidEnd >= n - 4; }
// The eight take the thresholds of the run's first group; the ones between are a run
// of their own from the second block on.
constexpr int kSplitThresholds = 64;

// Where the thresholds of pixel i of the run are.
const uint16_t* PixelThresholds(const Run& r, int i) {
    const int solidBegin = std::clamp(r.solidBegin, 0, r.n);
    if (r.cover && SplitRun(r.n, solidBegin, std::clamp(r.solidEnd, solidBegin, r.n))) {
        if (i >= 4 && i < r.n - 4) return r.thresholds + kSplitThresholds + ThresholdIndex(i - 4);
        return r.thresholds + ThresholdIndex(i < 4 ? i : i - (r.n - 8));
    }
    return r.thresholds + ThresholdIndex(i);
}

// A constant run as BlendRunPlain blends it, eight pixels to a group, which the
// compiler can unroll and vectorise where there are no vector loops of our own.
void BlendConstantPlain(const Run& r) {
    int32_t s[4];
    for (int k = 0; k < 4; ++k) s[k] = int32_t(r.source >> 8 * k & 255);
    for (int g = 0; g * 8 < r.n; ++g) {
        const uint16_t* group = r.thresholds + GroupThresholds(g);
        for (int j = 0; j < 8 && g * 8 + j < r.n; ++j) {
            const uint16_t* t = group + (kGroupOrder[j] & 3) * 4 + (kGroupOrder[j] >> 2) * kHighHalf;
            const uint32_t d = r.pixels[g * 8 + j];
            uint32_t out = 0;
            for (int k = 0; k < 4; ++k) {
                const int32_t dc = int32_t(d >> 8 * k & 255), tc = int32_t(Threshold(t[k], r.offset));
                out |= uint32_t(BlendUsual(dc, s[k], r.alpha, tc)) << 8 * k;
            }
            r.pixels[g * 8 + j] = out;
        }
    }
}

void BlendRunPlain(const Run& r) {
    if (!r.cover) return BlendConstantPlain(r);
    for (int i = 0; i < r.n; ++i) {
        const int32_t a = r.cover && !Solid(r, i) ? CoverAlpha(*r.cover, r.coverIndex + i, float(r.alpha)) : r.alpha;
        const uint32_t s = r.cover ? (r.source & 0xFFFFFF) | SourceAlpha(a) << 24 : r.source;
        const uint16_t* t = PixelThresholds(r, i);
        const uint32_t d = r.pixels[i];
        uint32_t out = 0;
        for (int k = 0; k < 4; ++k) {
            const int32_t dc = int32_t(d >> 8 * k & 255), sc = int32_t(s >> 8 * k & 255);
            const int32_t tc = int32_t(Threshold(t[k], r.offset));
            out |= uint32_t(BlendUsual(dc, sc, a, tc)) << 8 * k;
        }
        r.pixels[i] = out;
    }
}

}  // namespace

#ifdef SOFTGL_AVX2
namespace {

// 16-bit channels: d + ((a * (s - d) + t + 1) >> 15) from the doubled product
// q = 2 * a * (s - d) (kDoubled: `a` holds 2a, below 1/2): its high half is
// (a * (s - d)) >> 15, its low half twice the remainder r, and with t2 = 2t + 1 the
// average (low + t2 + 1) >> 1 is r + t + 1. Four pixels.
template <bool kDoubled>
SOFTGL_TARGET_AVX2 inline __m256i BlendLanes(__m256i d, __m256i s, __m256i a, __m256i t2) {
    __m256i diff = _mm256_sub_epi16(s, d);
    if (!kDoubled) diff = _mm256_add_epi16(diff, diff);
    const __m256i high = _mm256_mulhi_epi16(diff, a), low = _mm256_mullo_epi16(diff, a);
    return _mm256_add_epi16(_mm256_add_epi16(d, high), _mm256_srli_epi16(_mm256_avg_epu16(low, t2), 15));
}

// The thresholds as 2t + 1: a 16-bit add of twice the offset steps t around 0..kUnit-1.
SOFTGL_TARGET_AVX2 inline __m256i Thresholds(const uint16_t* t, __m256i offset2) {
    return _mm256_add_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t)), offset2);
}

SOFTGL_TARGET_AVX2 inline __m256i Offset2(uint32_t offset) { return _mm256_set1_epi16(int16_t(offset << 1)); }

// What the covered runs of one line share: the blend and the cover's steps and extents.
struct CoveredPaint {
    __m256i offset2, source, solidSource, solidAlpha;
    __m256 du, hlHalf, hlCap, dv, hwHalf, hwCap, alpha;
    int32_t constantAlpha;
};

SOFTGL_TARGET_AVX2 inline CoveredPaint MakeCoveredPaint(uint32_t source, int32_t alpha, uint32_t offset,
                                                        const Cover& c) {
    const uint32_t solidSource = (source & 0xFFFFFF) | SourceAlpha(alpha) << 24;
    const __m256i zero = _mm256_setzero_si256();
    return {Offset2(offset),
            _mm256_unpacklo_epi8(_mm256_set1_epi32(int32_t(source)), zero),
            _mm256_unpacklo_epi8(_mm256_set1_epi32(int32_t(solidSource)), zero),
            _mm256_set1_epi32(alpha),
            _mm256_set1_ps(c.du),
            _mm256_set1_ps(c.hl + 0.5f),
            _mm256_set1_ps(std::min(2 * c.hl, 1.0f)),
            _mm256_set1_ps(c.dv),
            _mm256_set1_ps(c.hw + 0.5f),
            _mm256_set1_ps(std::min(2 * c.hw, 1.0f)),
            _mm256_set1_ps(float(alpha)),
            alpha};
}

// Overlap in eight lanes, with its two caps (2h and 1) taken as one.
SOFTGL_TARGET_AVX2 inline __m256 OverlapLanes(__m256 d, __m256 hHalf, __m256 hCap) {
    const __m256 ad = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), d);
    return _mm256_max_ps(_mm256_min_ps(_mm256_sub_ps(hHalf, ad), hCap), _mm256_setzero_ps());
}

// The cover's alphas of the eight pixels `index`, as CoverAlpha works them out.
SOFTGL_TARGET_AVX2 inline __m256i CoverAlphas(const CoveredPaint& c, __m256 u, __m256 v, __m256i index) {
    const __m256 fk = _mm256_cvtepi32_ps(index);
    const __m256 along = OverlapLanes(_mm256_add_ps(u, _mm256_mul_ps(c.du, fk)), c.hlHalf, c.hlCap);
    const __m256 across = OverlapLanes(_mm256_add_ps(v, _mm256_mul_ps(c.dv, fk)), c.hwHalf, c.hwCap);
    const __m256 weighted = _mm256_mul_ps(_mm256_mul_ps(along, across), c.alpha);
    return _mm256_cvttps_epi32(_mm256_add_ps(weighted, _mm256_set1_ps(0.5f)));
}

// Lanes k < n.
SOFTGL_TARGET_AVX2 inline __m256i Lanes(int n) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// Eight pixels d blended with a constant alpha, or with kVarying each with its own
// alpha (the 32-bit lanes of `alpha`), which also gives its source alpha byte;
// kDoubled as for BlendLanes.
template <bool kVarying, bool kDoubled = false>
SOFTGL_TARGET_AVX2 inline __m256i Blend8(__m256i d, const uint16_t* thresholds, __m256i offset2, __m256i source,
                                         __m256i alpha) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i dLow = _mm256_unpacklo_epi8(d, zero), dHigh = _mm256_unpackhi_epi8(d, zero);
    __m256i aLow = alpha, aHigh = alpha, sLow = source, sHigh = source;
    if (kVarying) {
        // Each alpha to the four channels of its pixel, and 255 * alpha to its alpha byte.
        aLow = _mm256_shuffle_epi8(alpha, _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5, 0, 1, 0, 1,
                                                           0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5));
        aHigh = _mm256_shuffle_epi8(alpha, _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13, 8,
                                                            9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13));
        const __m256i scale = _mm256_set1_epi16(255);
        sLow = _mm256_blend_epi16(source, _mm256_mulhrs_epi16(aLow, scale), 0x88);
        sHigh = _mm256_blend_epi16(source, _mm256_mulhrs_epi16(aHigh, scale), 0x88);
    }
    return _mm256_packus_epi16(BlendLanes<kDoubled>(dLow, sLow, aLow, Thresholds(thresholds, offset2)),
                               BlendLanes<kDoubled>(dHigh, sHigh, aHigh, Thresholds(thresholds + kHighHalf, offset2)));
}

// Blends eight pixels from `pixels` on, or with kPart those `mask` selects: when `whole`
// says that all eight lie in the row they are read and written whole, the others
// written back as they were (masked stores are slow on some machines).
template <bool kPart, bool kVarying, bool kDoubled = false>
SOFTGL_TARGET_AVX2 inline void Eight(uint32_t* pixels, const uint16_t* thresholds, __m256i offset2, __m256i source,
                                     __m256i alpha, __m256i mask, bool whole) {
    int* p = reinterpret_cast<int*>(pixels);
    __m256i* vp = reinterpret_cast<__m256i*>(p);
    const __m256i d = kPart && !whole ? _mm256_maskload_epi32(p, mask) : _mm256_loadu_si256(vp);
    const __m256i out = Blend8<kVarying, kDoubled>(d, thresholds, offset2, source, alpha);
    if (!kPart) _mm256_storeu_si256(vp, out);
    else if (whole) _mm256_storeu_si256(vp, _mm256_blendv_epi8(d, out, mask));
    else _mm256_maskstore_epi32(p, mask, out);
}

// A long run (the fade's, over whole rows) streams through a picture the caches lost
// since it was last faded: the loads ask for pixels this far ahead, so that they do
// not each wait for memory. Shorter runs keep the caches for what they touch.
constexpr int kStreamRun = 512, kStreamAhead = 1024;

template <bool kDoubled>
SOFTGL_TARGET_AVX2 inline void Loop(uint32_t* pixels, int n, int room, const uint16_t* thresholds, __m256i offset2,
                                    __m256i source, __m256i alpha) {
    const bool stream = n >= kStreamRun;
    int i = 0;
    for (; i + 16 <= n; i += 16) {  // a block's two groups
        if (stream) _mm_prefetch(reinterpret_cast<const char*>(pixels + i + kStreamAhead), _MM_HINT_T0);
        Eight<false, false, kDoubled>(pixels + i, thresholds + 4 * i, offset2, source, alpha, __m256i{}, false);
        Eight<false, false, kDoubled>(pixels + i + 8, thresholds + 4 * i + 16, offset2, source, alpha, __m256i{},
                                      false);
    }
    if (i + 8 <= n) {
        Eight<false, false, kDoubled>(pixels + i, thresholds + 4 * i, offset2, source, alpha, __m256i{}, false);
        i += 8;
    }
    if (i < n)
        Eight<true, false, kDoubled>(pixels + i, thresholds + GroupThresholds(i >> 3), offset2, source, alpha,
                                     Lanes(n - i), i + 8 <= room);
}

// Pixels n .. room - 1 follow the n of a run in its row (room <= n: none do).
SOFTGL_TARGET_AVX2 void LoopConstant(uint32_t* pixels, int n, int room, const uint16_t* thresholds, __m256i offset2,
                                     __m256i source, int32_t alpha) {
    const bool doubled = alpha < kUnit / 2;
    const __m256i a = _mm256_set1_epi16(int16_t(doubled ? 2 * alpha : alpha));
    if (doubled) return Loop<true>(pixels, n, room, thresholds, offset2, source, a);
    Loop<false>(pixels, n, room, thresholds, offset2, source, a);
}

// The alphas of the pixels `index` of a covered run, `solidAlpha` for those in
// solidBegin .. solidEnd - 1.
SOFTGL_TARGET_AVX2 inline __m256i RunAlphas(const CoveredPaint& p, __m256 u, __m256 v, __m256i index, int coverIndex,
                                            int solidBegin, int solidEnd) {
    const __m256i solid = _mm256_andnot_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(solidBegin), index),
                                              _mm256_cmpgt_epi32(_mm256_set1_epi32(solidEnd), index));
    const __m256i a = CoverAlphas(p, u, v, _mm256_add_epi32(index, _mm256_set1_epi32(coverIndex)));
    return _mm256_blendv_epi8(a, p.solidAlpha, solid);
}

// The group of pixels i .. i + 7 of a covered run of n, the cover's u and v at pixel 0.
SOFTGL_TARGET_AVX2 __attribute__((always_inline)) inline void Covered(const CoveredPaint& p, uint32_t* pixels,
                                                                      const uint16_t* thresholds, int n, int room,
                                                                      int i, int solidBegin, int solidEnd, __m256 u,
                                                                      __m256 v, int coverIndex) {
    const __m256i index = _mm256_add_epi32(_mm256_set1_epi32(i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i a = RunAlphas(p, u, v, index, coverIndex, solidBegin, solidEnd);
    const uint16_t* t = thresholds + GroupThresholds(i >> 3);
    if (i + 8 <= n) Eight<false, true>(pixels + i, t, p.offset2, p.source, a, __m256i{}, false);
    else Eight<true, true>(pixels + i, t, p.offset2, p.source, a, Lanes(n - i), i + 8 <= room);
}

// The first and last four pixels of a covered run of n >= 8 as one group, with the
// thresholds of the run's first eight; SplitRun says which runs.
SOFTGL_TARGET_AVX2 __attribute__((always_inline)) inline void Ends(const CoveredPaint& p, uint32_t* pixels,
                                                                   const uint16_t* thresholds, int n, int solidBegin,
                                                                   int solidEnd, __m256 u, __m256 v, int coverIndex) {
    __m128i* first = reinterpret_cast<__m128i*>(pixels);
    __m128i* last = reinterpret_cast<__m128i*>(pixels + n - 4);
    const __m256i index = _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                           _mm256_setr_epi32(0, 0, 0, 0, n - 8, n - 8, n - 8, n - 8));
    const __m256i a = RunAlphas(p, u, v, index, coverIndex, solidBegin, solidEnd);
    const __m256i out = Blend8<true>(_mm256_loadu2_m128i(last, first), thresholds, p.offset2, p.source, a);
    _mm_storeu_si128(first, _mm256_castsi256_si128(out));
    _mm_storeu_si128(last, _mm256_extracti128_si256(out, 1));
}

// A covered run. Groups wholly inside the solid part go the constant way, with the
// source alpha byte the varying way would give them.
SOFTGL_TARGET_AVX2 __attribute__((always_inline)) inline void CoveredRun(const CoveredPaint& p, uint32_t* pixels,
                                                                         const uint16_t* thresholds, int n, int room,
                                                                         int solidBegin, int solidEnd, __m256 u,
                                                                         __m256 v, int coverIndex) {
    // The solid part may reach beyond the run (a long span is blended in runs).
    solidBegin = std::clamp(solidBegin, 0, n);
    solidEnd = std::clamp(solidEnd, solidBegin, n);
    if (SplitRun(n, solidBegin, solidEnd)) {
        Ends(p, pixels, thresholds, n, solidBegin, solidEnd, u, v, coverIndex);
        // The pixels between the ends are solid; the last four follow them in the row.
        return LoopConstant(pixels + 4, n - 8, std::max(room, n) - 4, thresholds + kSplitThresholds, p.offset2,
                            p.solidSource, p.constantAlpha);
    }
    // The whole blocks in solidBegin .. solidEnd - 1 (a solid group blended the varying
    // way comes out as it would the constant way).
    int inside = (solidBegin + 15) & ~15, insideEnd = solidEnd & ~15;
    if (inside >= insideEnd) inside = insideEnd = 0;
    for (int i = 0; i < inside; i += 8)
        Covered(p, pixels, thresholds, n, room, i, solidBegin, solidEnd, u, v, coverIndex);
    if (inside < insideEnd)  // whole blocks: no room needed
        LoopConstant(pixels + inside, insideEnd - inside, 0, thresholds + GroupThresholds(inside >> 3), p.offset2,
                     p.solidSource, p.constantAlpha);
    for (int i = insideEnd; i < n; i += 8)
        Covered(p, pixels, thresholds, n, room, i, solidBegin, solidEnd, u, v, coverIndex);
}

SOFTGL_TARGET_AVX2 void BlendRunAvx2(const Run& r) {
    if (r.cover)
        return CoveredRun(MakeCoveredPaint(r.source, r.alpha, r.offset, *r.cover), r.pixels, r.thresholds, r.n, r.room,
                          r.solidBegin, r.solidEnd, _mm256_set1_ps(r.cover->u), _mm256_set1_ps(r.cover->v),
                          r.coverIndex);
    LoopConstant(r.pixels, r.n, r.room, r.thresholds, Offset2(r.offset),
                 _mm256_unpacklo_epi8(_mm256_set1_epi32(int32_t(r.source)), _mm256_setzero_si256()), r.alpha);
}

}  // namespace

// A line's spans as BlendSpanCover blends them one by one, with what they share
// worked out once.
SOFTGL_TARGET_AVX2 void BlendLineSpansAvx2(Context& c, const Paint& paint, const Cover& line, int top, int count,
                                           const LineSpans& s) {
    const CoveredPaint p = MakeCoveredPaint(Pack(paint.source), paint.alpha, paint.ditherOffset, line);
    int64_t written = 0;
    for (int k = 0; k < count; ++k) {
        const int y = top + k, x0 = s.x0[k], n = s.x1[k] - x0;
        if (n > kThresholdPeriod) {
            BlendSpanCover(c, paint, y, x0, s.x1[k],
                           Cover{.u = s.u[k], .du = line.du, .hl = line.hl, .v = s.v[k], .dv = line.dv, .hw = line.hw},
                           s.solid0[k], s.solid1[k]);
            continue;
        }
        if (n <= 0) continue;
        written += n;
        CoveredRun(p, c.target.pixels + y * c.target.stride + x0, RowThresholds(c, y, x0), n, c.target.width - x0,
                   s.solid0[k] - x0, s.solid1[k] - x0, _mm256_set1_ps(s.u[k]), _mm256_set1_ps(s.v[k]), 0);
    }
    Count(c, top, written);  // the rows lie in one band
}

// A polygon's spans as BlendSpan blends them one by one, for alphas that blend.
SOFTGL_TARGET_AVX2 void BlendSpansAvx2(Context& c, const Paint& paint, int top, int bottom) {
    const __m256i offset2 = Offset2(paint.ditherOffset);
    const __m256i source = _mm256_unpacklo_epi8(_mm256_set1_epi32(int32_t(Pack(paint.source))), _mm256_setzero_si256());
    int64_t written = 0;
    for (int y = top; y <= bottom; ++y) {
        uint32_t* row = c.target.pixels + y * c.target.stride;
        const int x1 = c.spanEnd[y];
        if (c.spanStart[y] < x1) written += x1 - c.spanStart[y];
        for (int x = c.spanStart[y]; x < x1; x += kThresholdPeriod)
            LoopConstant(row + x, std::min(x1 - x, kThresholdPeriod), c.target.width - x, RowThresholds(c, y, x),
                         offset2, source, paint.alpha);
    }
    Count(c, top, written);  // the rows lie in one band
}

#endif

#ifdef SOFTGL_SIMD128
namespace {

// The vector loops in 128 bits: four pixels at a time, pixels 0 and 1 in one vector of
// eight 16-bit channels, 2 and 3 in another. The four pixels 8g .. 8g + 3 of group g
// take the first eight thresholds of each of its halves, the next four the last eight.
int QuadThresholds(int i) { return GroupThresholds(i >> 3) + (i & 4) * 2; }

// 16-bit channels: d + ((a * (s - d) + t + 1) >> 15) for t2 = 2t + 1, without the high
// half of a product that AVX2 has. With p = a * (s - d) = 2^15 q + r (0 <= r < 2^15),
// the rounded multiply gives (p + 2^14) >> 15 (never saturated: |s - d| < 256), which
// is q plus bit 14 of r; the low half of 2p is 2r, whose top bit is that bit (its
// arithmetic shift takes it off again), and the average (2r + t2 + 1) >> 1 is r + t + 1.
inline v128_t BlendLanes(v128_t d, v128_t s, v128_t a, v128_t t2) {
    const v128_t diff = wasm_i16x8_sub(s, d);
    const v128_t rounded = wasm_i16x8_q15mulr_sat(diff, a), low = wasm_i16x8_mul(diff, wasm_i16x8_add(a, a));
    const v128_t carry = wasm_u16x8_shr(wasm_u16x8_avgr(low, t2), 15);
    return wasm_i16x8_add(wasm_i16x8_add(d, rounded), wasm_i16x8_add(wasm_i16x8_shr(low, 15), carry));
}

// Four pixels d blended with the sources and alphas of pixels 0 and 1 (low) and 2 and 3
// (high), in 16-bit channels, and the thresholds t on.
inline v128_t Quad(v128_t d, const uint16_t* t, v128_t offset2, v128_t sLow, v128_t sHigh, v128_t aLow, v128_t aHigh) {
    const v128_t tLow = wasm_i16x8_add(wasm_v128_load(t), offset2);
    const v128_t tHigh = wasm_i16x8_add(wasm_v128_load(t + kHighHalf), offset2);
    return wasm_u8x16_narrow_i16x8(BlendLanes(wasm_u16x8_extend_low_u8x16(d), sLow, aLow, tLow),
                                   BlendLanes(wasm_u16x8_extend_high_u8x16(d), sHigh, aHigh, tHigh));
}

// Calls quad(d, i) for the pixels i .. i + 3 of a run of n, d as read, and writes back
// what it gives for those in the run. Pixels n .. room - 1 follow the run in its row.
template <class F>
inline void ForQuads(uint32_t* pixels, int n, int room, F quad) {
    int i = 0;
    for (; i + 4 <= n; i += 4) wasm_v128_store(pixels + i, quad(wasm_v128_load(pixels + i), i));
    if (i == n) return;
    if (i + 4 <= room) {
        const v128_t inRun = wasm_i32x4_gt(wasm_i32x4_splat(n - i), wasm_i32x4_make(0, 1, 2, 3));
        const v128_t d = wasm_v128_load(pixels + i);
        return wasm_v128_store(pixels + i, wasm_v128_bitselect(quad(d, i), d, inRun));
    }
    uint32_t part[4] = {};
    const size_t bytes = sizeof(uint32_t) * size_t(n - i);
    std::memcpy(part, pixels + i, bytes);
    wasm_v128_store(part, quad(wasm_v128_load(part), i));
    std::memcpy(pixels + i, part, bytes);
}

// The source's channels in 16-bit lanes, for two pixels.
inline v128_t SourceLanes(uint32_t source) { return wasm_u16x8_extend_low_u8x16(wasm_i32x4_splat(int32_t(source))); }

void ConstantQuads(uint32_t* pixels, int n, int room, const uint16_t* thresholds, v128_t offset2, uint32_t source,
                   int32_t alpha) {
    const v128_t s = SourceLanes(source), a = wasm_i16x8_splat(int16_t(alpha));
    ForQuads(pixels, n, room,
             [&](v128_t d, int i) { return Quad(d, thresholds + QuadThresholds(i), offset2, s, s, a, a); });
}

// Overlap in four lanes, with its two caps (2h and 1) taken as one.
inline v128_t OverlapLanes(v128_t d, v128_t hHalf, v128_t hCap) {
    return wasm_f32x4_max(wasm_f32x4_min(wasm_f32x4_sub(hHalf, wasm_f32x4_abs(d)), hCap), wasm_f32x4_splat(0));
}

// What a covered run's quads share.
struct CoveredQuads {
    v128_t offset2, source, u, du, hlHalf, hlCap, v, dv, hwHalf, hwCap, alpha;
    int coverIndex, solidBegin, solidEnd;
};

CoveredQuads MakeCoveredQuads(const Run& r, v128_t offset2, int solidBegin, int solidEnd) {
    const Cover& c = *r.cover;
    return {offset2,
            SourceLanes(r.source),
            wasm_f32x4_splat(c.u),
            wasm_f32x4_splat(c.du),
            wasm_f32x4_splat(c.hl + 0.5f),
            wasm_f32x4_splat(std::min(2 * c.hl, 1.0f)),
            wasm_f32x4_splat(c.v),
            wasm_f32x4_splat(c.dv),
            wasm_f32x4_splat(c.hw + 0.5f),
            wasm_f32x4_splat(std::min(2 * c.hw, 1.0f)),
            wasm_f32x4_splat(float(r.alpha)),
            r.coverIndex,
            solidBegin,
            solidEnd};
}

// The pixels `index` of a covered run, each with its own alpha as CoverAlpha works it
// out (the paint's in the solid part) and the source alpha byte that gives.
inline v128_t CoveredQuad(const CoveredQuads& p, v128_t d, const uint16_t* t, v128_t index, int32_t alpha) {
    const v128_t fk = wasm_f32x4_convert_i32x4(wasm_i32x4_add(index, wasm_i32x4_splat(p.coverIndex)));
    const v128_t along = OverlapLanes(wasm_f32x4_add(p.u, wasm_f32x4_mul(p.du, fk)), p.hlHalf, p.hlCap);
    const v128_t across = OverlapLanes(wasm_f32x4_add(p.v, wasm_f32x4_mul(p.dv, fk)), p.hwHalf, p.hwCap);
    const v128_t weighted = wasm_f32x4_mul(wasm_f32x4_mul(along, across), p.alpha);
    const v128_t covered = wasm_i32x4_trunc_sat_f32x4(wasm_f32x4_add(weighted, wasm_f32x4_splat(0.5f)));
    const v128_t solid = wasm_v128_and(wasm_i32x4_ge(index, wasm_i32x4_splat(p.solidBegin)),
                                       wasm_i32x4_lt(index, wasm_i32x4_splat(p.solidEnd)));
    const v128_t a = wasm_v128_bitselect(wasm_i32x4_splat(alpha), covered, solid);
    // Each alpha to the four channels of its pixel, and 255 * alpha to its alpha byte.
    const v128_t aLow = wasm_i8x16_shuffle(a, a, 0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5);
    const v128_t aHigh = wasm_i8x16_shuffle(a, a, 8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13);
    const v128_t scale = wasm_i16x8_splat(255);
    const v128_t sLow = wasm_i16x8_shuffle(p.source, wasm_i16x8_q15mulr_sat(aLow, scale), 0, 1, 2, 11, 4, 5, 6, 15);
    const v128_t sHigh = wasm_i16x8_shuffle(p.source, wasm_i16x8_q15mulr_sat(aHigh, scale), 0, 1, 2, 11, 4, 5, 6, 15);
    return Quad(d, t, p.offset2, sLow, sHigh, aLow, aHigh);
}

inline v128_t QuadIndex(int i) { return wasm_i32x4_add(wasm_i32x4_splat(i), wasm_i32x4_make(0, 1, 2, 3)); }

void BlendRunSimd128(const Run& r) {
    const v128_t offset2 = wasm_i16x8_splat(int16_t(r.offset << 1));
    if (!r.cover) return ConstantQuads(r.pixels, r.n, r.room, r.thresholds, offset2, r.source, r.alpha);
    // The solid part may reach beyond the run (a long span is blended in runs).
    const int solidBegin = std::clamp(r.solidBegin, 0, r.n), solidEnd = std::clamp(r.solidEnd, solidBegin, r.n);
    const CoveredQuads p = MakeCoveredQuads(r, offset2, solidBegin, solidEnd);
    const uint32_t solidSource = (r.source & 0xFFFFFF) | SourceAlpha(r.alpha) << 24;
    if (SplitRun(r.n, solidBegin, solidEnd)) {
        // The first four and the last four take the first group's thresholds.
        uint32_t* last = r.pixels + r.n - 4;
        const v128_t first = CoveredQuad(p, wasm_v128_load(r.pixels), r.thresholds, QuadIndex(0), r.alpha);
        wasm_v128_store(last, CoveredQuad(p, wasm_v128_load(last), r.thresholds + 8, QuadIndex(r.n - 4), r.alpha));
        wasm_v128_store(r.pixels, first);
        // The pixels between are solid; the last four follow them in the row.
        return ConstantQuads(r.pixels + 4, r.n - 8, std::max(r.room, r.n) - 4, r.thresholds + kSplitThresholds, offset2,
                             solidSource, r.alpha);
    }
    const v128_t s = SourceLanes(solidSource), a = wasm_i16x8_splat(int16_t(r.alpha));
    ForQuads(r.pixels, r.n, r.room, [&](v128_t d, int i) {
        const uint16_t* t = r.thresholds + QuadThresholds(i);
        // Wholly solid quads are constant ones, with the source alpha byte of the alpha.
        if (i >= solidBegin && i + 4 <= solidEnd) return Quad(d, t, offset2, s, s, a, a);
        return CoveredQuad(p, d, t, QuadIndex(i), r.alpha);
    });
}

}  // namespace
#endif

int32_t CoverAlpha(const Cover& cover, int k, float alpha) {
    const float fk = float(k);
    const float along = Overlap(cover.u + cover.du * fk, cover.hl), across = Overlap(cover.v + cover.dv * fk, cover.hw);
    return int32_t(along * across * alpha + 0.5f);
}

void BlendRun(const Run& r, [[maybe_unused]] Kernel kernel) {
#ifdef SOFTGL_AVX2
    if (kernel != Kernel::Plain && __builtin_cpu_supports("avx2")) return BlendRunAvx2(r);
#endif
#ifdef SOFTGL_SIMD128
    if (kernel != Kernel::Plain) return BlendRunSimd128(r);
#endif
    BlendRunPlain(r);
}

}  // namespace softgl
