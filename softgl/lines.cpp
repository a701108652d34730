// Lines. Aliased: OpenGL's parallelogram for wide lines, filled as a polygon. Smooth:
// the segment's rectangle with alpha weighted by coverage, one routine for any width
// and direction.
#include <algorithm>
#include <cmath>

#include "softgl/context.h"

namespace softgl {
namespace {

// The x where |u0 + du * x| <= limit, with u0 = c + k * y: its ends as lines in y.
struct Slab {
    bool flat;  // du == 0: every x or none, by row
    double c, k, limit;
    double lo0, hi0, slope;

    Slab(double c_, double k_, double du, double limit_)
        : flat(du == 0), c(c_), k(k_), limit(limit_), lo0(0), hi0(0), slope(0) {
        if (flat) return;
        const double a = (-limit - c) / du, b = (limit - c) / du;
        lo0 = du > 0 ? a : b;
        hi0 = du > 0 ? b : a;
        slope = -k / du;
    }
    void Clip(double y, double& lo, double& hi) const {
        if (flat) {
            if (std::fabs(c + k * y) > limit) hi = -1;
            return;
        }
        lo = std::max(lo, lo0 + slope * y);
        hi = std::min(hi, hi0 + slope * y);
    }
};

// The smallest integer >= x and the largest <= x, for x > -1.
inline int Ceil(double x) {
    const int i = int(x);
    return i + (i < x);
}
inline int Floor(double x) { return x < 0 ? -1 : int(x); }

// The rectangle of the segment a-b, `width` wide, seen from its midpoint: u along the
// segment, v across.
struct Frame {
    double tx, ty, nx, ny, mx, my, hl, hw;
    bool empty;  // a rectangle without area

    Frame(const Vertex& a, const Vertex& b, double width) {
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double length = std::sqrt(dx * dx + dy * dy);
        empty = !(length > 0);
        tx = empty ? 1 : dx / length;
        ty = empty ? 0 : dy / length;
        nx = -ty;
        ny = tx;
        mx = (a.x + b.x) / 2;
        my = (a.y + b.y) / 2;
        hl = length / 2;
        hw = width / 2;
    }
    // A pixel centre is touched while |u| < hl + 1/2 and |v| < hw + 1/2.
    Slab Along(double margin) const { return Slab(-mx * tx - my * ty, ty, tx, hl + margin); }
    Slab Across(double margin) const { return Slab(-mx * nx - my * ny, ny, nx, hw + margin); }
    void Rows(int height, int& top, int& bottom) const {
        const double reach = std::fabs(ty) * (hl + 0.5) + std::fabs(ny) * (hw + 0.5);
        top = empty ? 0 : std::max(Ceil(std::max(my - reach - 0.5, -0.5)), 0);
        bottom = empty ? -1 : std::min(Floor(my + reach - 0.5), height - 1);
    }
};

}  // namespace

void SmoothLineRows(const Context& c, const Vertex& a, const Vertex& b, double width, int& top, int& bottom) {
    Frame(a, b, width).Rows(c.target.height, top, bottom);
}

// The coverage of a pixel is the overlap of the rectangle with a pixel-sized square
// turned with the segment: exact for axis-aligned lines, and it sums to the
// rectangle's area in every direction.
void SmoothLine(Context& c, const Paint& paint, const Vertex& a, const Vertex& b, double width, int top, int bottom) {
    const Frame f(a, b, width);
    if (f.empty) return;
    const Slab along = f.Along(0.5), across = f.Across(0.5);
    // Where the coverage is 1, the paint's alpha needs no working out.
    const bool solid = f.hl > 0.5 && f.hw > 0.5;
    const Slab alongInside = f.Along(-0.5), acrossInside = f.Across(-0.5);
    const double right = c.target.width - 0.5;
    const Cover line{0, float(f.tx), float(f.hl), 0, float(f.nx), float(f.hw)};
    CoverSpan spans[kBandRows];
    int count = 0;
    for (int y = top; y <= bottom; ++y) {
        const double py = y + 0.5;
        double lo = 0.5, hi = right;
        along.Clip(py, lo, hi);
        across.Clip(py, lo, hi);
        if (!(lo <= hi)) continue;
        const int first = Ceil(lo - 0.5), last = Floor(hi - 0.5);
        if (first > last) continue;
        int solidFirst = last + 1, solidLast = last;
        if (solid) {
            double inLo = lo, inHi = hi;
            alongInside.Clip(py, inLo, inHi);
            acrossInside.Clip(py, inLo, inHi);
            if (inLo <= inHi) {
                solidFirst = Ceil(inLo - 0.5);
                solidLast = Floor(inHi - 0.5);
            }
            if (solidFirst > solidLast) solidFirst = last + 1, solidLast = last;
        }
        const double cx = first + 0.5;
        const float u = float((cx - f.mx) * f.tx + (py - f.my) * f.ty);
        const float v = float((cx - f.mx) * f.nx + (py - f.my) * f.ny);
        spans[count++] = {y, first, last + 1, solidFirst, solidLast + 1, u, v};
        if (count == kBandRows) {
            BlendCoverSpans(c, paint, line, spans, count);
            count = 0;
        }
    }
    BlendCoverSpans(c, paint, line, spans, count);
}

void DrawLine(Context& c, const Paint& paint, Vertex a, Vertex b) {
    if (!ClipSegment(a, b, GuardBox(c.target, kLineGuardBand))) return;
    if (c.lineSmooth) return QueueLine(c, paint, a, b, std::min(c.lineWidth, kMaxLineWidth));
    // OpenGL rounds the width of aliased lines and widens x-major lines vertically.
    const double half = std::clamp(std::round(c.lineWidth), 1.0f, kMaxLineWidth) / 2;
    const bool xMajor = std::fabs(b.x - a.x) >= std::fabs(b.y - a.y);
    const double ox = xMajor ? 0 : half, oy = xMajor ? half : 0;
    // The first end is drawn and the last is not. The tie rule takes the left (top)
    // end, so a line running the other way moves by one fixed-point step: no pixel
    // centre lies within it, and the other end is taken instead.
    const double step = 1.0 / kSubpixel;
    const double sx = xMajor && b.x < a.x ? step : 0, sy = !xMajor && b.y < a.y ? step : 0;
    const Vertex quad[4] = {{a.x - ox + sx, a.y - oy + sy, a.z},
                            {b.x - ox + sx, b.y - oy + sy, b.z},
                            {b.x + ox + sx, b.y + oy + sy, b.z},
                            {a.x + ox + sx, a.y + oy + sy, a.z}};
    FillFan(c, paint, quad, 4);
}

}  // namespace softgl
