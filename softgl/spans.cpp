// Edges and spans: convex polygons become one span per row by exact integer edge
// functions; spans are blended into the bitmap with the rounding of exact fades.
#include <algorithm>

#include "softgl/context.h"

namespace softgl {
namespace {

int64_t FloorDiv(int64_t a, int64_t b) {  // b > 0
    const int64_t q = a / b;
    return q - (a % b < 0);
}

int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// First and last row whose pixel centre lies at or beyond a fixed-point y.
int64_t RowFrom(int64_t y) { return CeilDiv(y - kSubpixel / 2, kSubpixel); }
int64_t RowTo(int64_t y) { return FloorDiv(y - kSubpixel / 2, kSubpixel); }

int32_t ClampColumn(int64_t x, int width) { return int32_t(std::clamp<int64_t>(x, -1, width + 1)); }

uint8_t ToByte(float v) {
    const float f = v < 0 ? 0 : v > 1 ? 1 : v;
    return uint8_t(f * 255 + 0.5f);
}

void Factor(GLenum f, int32_t& base, int32_t& slope) {
    base = f == GL_ONE || f == GL_ONE_MINUS_SRC_ALPHA ? kUnit : 0;
    slope = f == GL_SRC_ALPHA ? 1 : f == GL_ONE_MINUS_SRC_ALPHA ? -1 : 0;
}

// 1/phi^2 in 15 bits: successive overlays of a pixel meet evenly spread thresholds,
// whether a frame holds one overlay or every third frame does.
constexpr uint32_t kThresholdStep = 12516;

uint32_t Mix(uint32_t h) {
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    return h ^ h >> 16;
}

// Where row y starts in the threshold table.
int RowShift(int y) { return int(Mix(uint32_t(y) * 0x9E3779B1u) % kThresholdPeriod); }

}  // namespace

Paint MakePaint(const Context& c) {
    Paint p;
    p.source[0] = ToByte(c.colour[2]);
    p.source[1] = ToByte(c.colour[1]);
    p.source[2] = ToByte(c.colour[0]);
    p.source[3] = ToByte(c.colour[3]);
    const float a = c.colour[3] < 0 ? 0 : c.colour[3] > 1 ? 1 : c.colour[3];
    p.alpha = int32_t(a * kUnit + 0.5f);
    Factor(c.blend ? c.srcFactor : GL_ONE, p.srcBase, p.srcSlope);
    Factor(c.blend ? c.dstFactor : GL_ZERO, p.dstBase, p.dstSlope);
    p.ditherOffset = (c.frame + c.primitive) * kThresholdStep;
    return p;
}

void ConvexRows(const Context& c, const Point* p, int n, int& top, int& bottom, int& sign) {
    top = 0;
    bottom = -1;
    sign = 0;
    if (n < 3) return;
    int64_t area = 0, ymin = p[0].y, ymax = p[0].y;
    for (int i = 1; i < n; ++i) {
        ymin = std::min(ymin, p[i].y);
        ymax = std::max(ymax, p[i].y);
        if (i + 1 < n) area += (p[i].x - p[0].x) * (p[i + 1].y - p[0].y) - (p[i].y - p[0].y) * (p[i + 1].x - p[0].x);
    }
    if (area == 0) return;
    sign = area > 0 ? 1 : -1;
    top = int(std::max<int64_t>(RowFrom(ymin), 0));
    bottom = int(std::min<int64_t>(RowTo(ymax), c.target.height - 1));
}

void FillConvex(Context& c, const Paint& paint, const Point* p, int n, int sign, int top, int bottom) {
    if (top > bottom) return;
    const int width = c.target.width;
    for (int r = top; r <= bottom; ++r) {
        c.spanStart[r] = 0;
        c.spanEnd[r] = width;
    }
    for (int i = 0; i < n; ++i) {
        const Point& a = p[i];
        const Point& b = p[i + 1 < n ? i + 1 : 0];
        if (a.x == b.x && a.y == b.y) continue;
        // E(P) = A*x + B*y + C is positive inside. A centre on the edge is inside for
        // left edges (A > 0) and top edges (A == 0, B > 0): the bias below.
        const int64_t A = (a.y - b.y) * sign, B = (b.x - a.x) * sign, C = -(A * a.x + B * a.y);
        const int64_t bias = A > 0 || (A == 0 && B > 0) ? 1 : 0;
        const int64_t first = std::max<int64_t>(top, RowFrom(std::min(a.y, b.y)));
        const int64_t last = std::min<int64_t>(bottom, RowTo(std::max(a.y, b.y)));
        if (first > last) continue;
        // Column c is inside when 256*A*c + K(r) >= 0.
        auto K = [&](int64_t r) { return A * (kSubpixel / 2) + B * (r * kSubpixel + kSubpixel / 2) + C + bias - 1; };
        if (A == 0) {
            for (int64_t r = first; r <= last; ++r)
                if (K(r) < 0) c.spanEnd[r] = -1;
            continue;
        }
        // q = ceil(-K(r) / Q), stepped from row to row with an exact remainder.
        const int64_t Q = (A > 0 ? A : -A) * kSubpixel;
        const int64_t num = -K(first);
        int64_t q = CeilDiv(num, Q);
        int64_t rem = q * Q - num;
        // Most edges of a small polygon cross one row and take no step.
        const int64_t step = -B * kSubpixel;
        const int64_t stepQ = last > first ? FloorDiv(step, Q) : 0, stepR = step - stepQ * Q;
        for (int64_t r = first; r <= last; ++r) {
            if (A > 0) c.spanStart[r] = std::max(c.spanStart[r], ClampColumn(q, width));
            else c.spanEnd[r] = std::min(c.spanEnd[r], ClampColumn(1 - q, width));
            // Without a branch: the carry follows the slope, which no predictor learns.
            rem -= stepR;
            const int64_t carry = rem >> 63;  // -1 when rem < 0
            rem += carry & Q;
            q += stepQ - carry;
        }
    }
#ifdef SOFTGL_AVX2
    if (Usual(paint) && paint.alpha > 0 && paint.alpha < kUnit && __builtin_cpu_supports("avx2"))
        return BlendSpansAvx2(c, paint, top, bottom);
#endif
    for (int r = top; r <= bottom; ++r)
        if (c.spanStart[r] < c.spanEnd[r]) BlendSpan(c, paint, r, c.spanStart[r], c.spanEnd[r]);
}

void BlendSpan(Context& c, const Paint& paint, int y, int x0, int x1) {
    if (x0 >= x1) return;
    uint32_t* row = c.target.pixels + y * c.target.stride;
    Count(c, y, x1 - x0);
    const uint32_t fs = uint32_t(paint.srcBase + paint.srcSlope * paint.alpha);
    const uint32_t fd = uint32_t(paint.dstBase + paint.dstSlope * paint.alpha);
    if (fs == uint32_t(kUnit) && fd == 0) return std::fill(row + x0, row + x1, Pack(paint.source));
    if (fs == 0 && fd == uint32_t(kUnit)) return;  // nothing changes
    const bool usual = Usual(paint);
    const uint32_t s0 = paint.source[0] * fs, s1 = paint.source[1] * fs, s2 = paint.source[2] * fs,
                   s3 = paint.source[3] * fs;
    for (int x = x0; x < x1; x += kThresholdPeriod) {
        const int n = std::min(x1 - x, kThresholdPeriod);
        const uint16_t* t = RowThresholds(c, y, x);
        if (usual) {
            BlendRun(Run{.pixels = row + x,
                         .n = n,
                         .source = Pack(paint.source),
                         .alpha = paint.alpha,
                         .cover = nullptr,
                         .coverIndex = 0,
                         .thresholds = t,
                         .offset = paint.ditherOffset,
                         .room = c.target.width - x},
                     Kernel::Fastest);
            continue;
        }
        for (int i = 0; i < n; ++i) {
            const uint32_t d = row[x + i], ti = Threshold(t[4 * i], paint.ditherOffset);
            row[x + i] = BlendPixel(d, fd, s0, s1, s2, s3, ti);
        }
    }
}

void InitThresholds(Context& c) {
    for (int i = 0; i < 8 * kThresholdPeriod + kThresholdSlack; ++i)
        c.thresholds[i] = uint16_t(Mix(uint32_t(i % (4 * kThresholdPeriod)) + 0x165667B1u) >> 16 | 1);
    for (int y = 0; y < kMaxSize; ++y) c.rowShift[y] = uint16_t(RowShift(y));
}

uint32_t ClearValue(const Context& c) {
    const uint32_t channel[4] = {ToByte(c.clearColour[2]), ToByte(c.clearColour[1]), ToByte(c.clearColour[0]),
                                 ToByte(c.clearColour[3])};
    return Pack(channel);
}

void ClearRows(Context& c, uint32_t value, int top, int bottom) {
    for (int y = top; y <= bottom; ++y) {
        uint32_t* row = c.target.pixels + y * c.target.stride;
        std::fill(row, row + c.target.width, value);
    }
    if (top <= bottom) Count(c, top, int64_t(c.target.width) * (bottom - top + 1));
}

}  // namespace softgl
