// Clipping: to -1 <= z <= 1 and to a guard band around the bitmap. Inside the band,
// scissoring to the bitmap is left to the span stages, so only primitives reaching far
// outside are cut, and fixed-point coordinates stay small.
#include <cmath>

#include "softgl/context.h"

namespace softgl {
namespace {

constexpr int kPlanes = 6;

// Signed distance to a plane of the box; inside when >= 0.
double Distance(const Vertex& v, const ClipBox& box, int plane) {
    switch (plane) {
    case 0: return v.x - box.x0;
    case 1: return box.x1 - v.x;
    case 2: return v.y - box.y0;
    case 3: return box.y1 - v.y;
    case 4: return v.z + 1;
    default: return 1 - v.z;
    }
}

// Always from the inside end, so that two triangles sharing the edge get the same point.
Vertex Intersect(const Vertex& in, double dIn, const Vertex& out, double dOut) {
    const double t = dIn / (dIn - dOut);
    return {in.x + t * (out.x - in.x), in.y + t * (out.y - in.y), in.z + t * (out.z - in.z)};
}

}  // namespace

ClipBox GuardBox(const Target& target, double band) {
    return {-band, -band, target.width + band, target.height + band};
}

bool Inside(const Vertex& v, const ClipBox& box) {
    return v.x >= box.x0 && v.x <= box.x1 && v.y >= box.y0 && v.y <= box.y1 && v.z >= -1 && v.z <= 1;
}

int ClipTriangle(const Vertex* triangle, const ClipBox& box, Vertex* out) {
    Vertex buffer[2][kClipCapacity];
    Vertex* from = buffer[0];
    int n = 3;
    for (int i = 0; i < 3; ++i) from[i] = triangle[i];
    for (int plane = 0; plane < kPlanes && n > 0; ++plane) {
        Vertex* to = from == buffer[0] ? buffer[1] : buffer[0];
        int m = 0;
        // A convex polygon gains at most one vertex per plane; rounding can do no more
        // than make a sliver, which the capacity cuts off.
        auto add = [&](const Vertex& v) {
            if (m < kClipCapacity) to[m++] = v;
        };
        for (int i = 0; i < n; ++i) {
            const Vertex& a = from[i];
            const Vertex& b = from[(i + 1) % n];
            const double da = Distance(a, box, plane), db = Distance(b, box, plane);
            if (da >= 0) add(a);
            if (da >= 0 && db < 0) add(Intersect(a, da, b, db));
            if (da < 0 && db >= 0) add(Intersect(b, db, a, da));
        }
        from = to;
        n = m;
    }
    for (int i = 0; i < n; ++i) out[i] = from[i];
    return n;
}

bool ClipSegment(Vertex& a, Vertex& b, const ClipBox& box) {
    if (Inside(a, box) && Inside(b, box)) return true;  // nearly every segment
    double t0 = 0, t1 = 1;
    for (int plane = 0; plane < kPlanes; ++plane) {
        const double da = Distance(a, box, plane), db = Distance(b, box, plane);
        if (da < 0 && db < 0) return false;
        if (da < 0) t0 = std::fmax(t0, da / (da - db));
        if (db < 0) t1 = std::fmin(t1, da / (da - db));
    }
    if (!(t0 <= t1)) return false;
    const Vertex d{b.x - a.x, b.y - a.y, b.z - a.z};
    const Vertex start = a;
    if (t0 > 0) a = {start.x + t0 * d.x, start.y + t0 * d.y, start.z + t0 * d.z};
    if (t1 < 1) b = {start.x + t1 * d.x, start.y + t1 * d.y, start.z + t1 * d.z};
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y);
}

}  // namespace softgl
