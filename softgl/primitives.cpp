// Vertices and primitives: transform at glVertex, assembly at glEnd, fans.
#include <cmath>

#include "softgl/context.h"
#include "softgl/softgl.h"

namespace softgl {
namespace {

// Collects the vertices between begin and end, then turns them into lines and filled convex
// pieces. AddVertex transforms each vertex as it arrives, so later matrix changes do not move it.
// EndPrimitive makes one paint for the whole primitive and splits the vertices by mode. FillFan
// snaps corners to the fixed-point grid and queues the outline whole when it is convex, otherwise
// as triangles, clipped first if a vertex lies far outside the target.
bool Supported(GLenum mode) {
    return mode == GL_LINES || mode == GL_LINE_LOOP || mode == GL_TRIANGLES || mode == GL_TRIANGLE_FAN ||
           mode == GL_QUADS || mode == GL_POLYGON;
}

// Rounds to the nearest fixed-point step. Clamping first keeps the conversion defined
// for any value, NaN included.
int64_t Round(double v, double lo, double hi) {
    // fmax returns its other argument when one is NaN, so NaN becomes lo.
    const double f = std::fmin(std::fmax(v, lo), hi) * kSubpixel + 0.5;
    const int64_t i = int64_t(f);
    // The conversion cuts towards zero, so negative values need one less to get the floor. A
    // scaled value of -2.8 gives f = -2.3, i = -2 and the result -3.
    return i - (f < double(i));
}

Point Snap(const Vertex& v, const ClipBox& box) { return {Round(v.x, box.x0, box.x1), Round(v.y, box.y0, box.y1)}; }

int Sign(int64_t v) { return (v > 0) - (v < 0); }

// Convex and turning once around; repeated points are allowed. A fan of such a polygon
// covers exactly the polygon, so it can be filled in one pass.
bool Convex(const Point* p, int n) {
    int turn = 0, xFlips = 0, yFlips = 0, lastDx = 0, lastDy = 0;
    int64_t firstX = 0, firstY = 0, prevX = 0, prevY = 0;
    bool any = false;
    for (int i = 0; i <= n; ++i) {
        int64_t ex, ey;
        if (i < n) {
            ex = p[(i + 1) % n].x - p[i].x;
            ey = p[(i + 1) % n].y - p[i].y;
            // A repeated point gives an edge with no direction, which would hide the turn between
            // its neighbours.
            if (ex == 0 && ey == 0) continue;
        } else {
            if (!any) return true;
            ex = firstX;  // close the cycle: the first edge again
            ey = firstY;
        }
        if (!any) {
            firstX = ex;
            firstY = ey;
        } else {
            const int64_t cross = prevX * ey - prevY * ex;
            if (cross == 0 && prevX * ex + prevY * ey < 0) return false;  // a spike
            const int s = Sign(cross);
            if (s != 0 && turn != 0 && s != turn) return false;
            if (s != 0) turn = s;
        }
        // The repeated first edge only tests the last corner; its flip is counted after the loop.
        if (i < n) {
            const int sx = Sign(ex), sy = Sign(ey);
            if (sx != 0 && lastDx != 0 && sx != lastDx) ++xFlips;
            if (sy != 0 && lastDy != 0 && sy != lastDy) ++yFlips;
            if (sx != 0) lastDx = sx;
            if (sy != 0) lastDy = sy;
        }
        any = true;
        prevX = ex;
        prevY = ey;
    }
    // Count the flip between the last and the first edge too.
    const int sx = Sign(firstX), sy = Sign(firstY);
    // A five-pointed star turns the same way at every corner, yet its edges can run right, left,
    // right, right, left: four flips with the closing one, so it is refused. If the first edge has
    // no movement along an axis the closing flip is missed, but two turns still show at least
    // three.
    if (sx != 0 && lastDx != 0 && sx != lastDx) ++xFlips;
    if (sy != 0 && lastDy != 0 && sy != lastDy) ++yFlips;
    return xFlips <= 2 && yFlips <= 2;
}

}  // namespace

void BeginPrimitive(Context& c, GLenum mode) {
    if (c.inPrimitive) return RecordError(c, kInvalidOperation);
    // A refused mode leaves no primitive open, so the vertices that follow are errors too.
    if (!Supported(mode)) return RecordError(c, kInvalidEnum);
    c.inPrimitive = true;
    c.primitiveMode = mode;
    c.vertexCount = 0;
    c.overflow = false;
}

void AddVertex(Context& c, float x, float y, float z) {
    if (!c.inPrimitive) return RecordError(c, kInvalidOperation);
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return RecordError(c, kInvalidValue);
    const double* m = c.combined.m;
    // The matrix is stored by columns, with the translation in elements 12 to 14. There is no
    // division by w.
    const Vertex v{m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
                   m[2] * x + m[6] * y + m[10] * z + m[14]};
    // Finite input can still overflow in the transform. Such a vertex is dropped, and the later
    // ones move up a place.
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return RecordError(c, kInvalidValue);
    if (c.vertexCount == kMaxVertices) {
        c.overflow = true;
        return;
    }
    c.vertices[c.vertexCount++] = v;
}

void EndPrimitive(Context& c) {
    if (!c.inPrimitive) return RecordError(c, kInvalidOperation);
    // Closed before the other checks, so that an overflow or a missing bitmap cannot leave the
    // primitive open.
    c.inPrimitive = false;
    if (c.overflow) return RecordError(c, kOutOfMemory);
    if (!c.bound) return;
    const Paint paint = MakePaint(c);
    ++c.primitive;
    const Vertex* v = c.vertices;
    const int n = c.vertexCount;
    switch (c.primitiveMode) {
    case GL_LINES:
        for (int i = 0; i + 1 < n; i += 2) DrawLine(c, paint, v[i], v[i + 1]);
        break;
    case GL_LINE_LOOP:
        if (n < 2) break;
        for (int i = 0; i < n; ++i) DrawLine(c, paint, v[i], v[(i + 1) % n]);
        break;
    case GL_TRIANGLES:
        for (int i = 0; i + 2 < n; i += 3) FillFan(c, paint, v + i, 3);
        break;
    case GL_QUADS:
        for (int i = 0; i + 3 < n; i += 4) FillFan(c, paint, v + i, 4);
        break;
    default:  // GL_TRIANGLE_FAN, GL_POLYGON
        FillFan(c, paint, v, n);
        break;
    }
}

void FillFan(Context& c, const Paint& paint, const Vertex* v, int n) {
    if (n < 3) return;
    const ClipBox box = GuardBox(c.target, kGuardBand);
    bool inside = true;
    for (int i = 0; i < n; ++i) inside = inside && Inside(v[i], box);
    if (inside) {
        Point* p = c.points;
        // c.points is only scratch space: QueueConvex copies the corners into the queue.
        for (int i = 0; i < n; ++i) p[i] = Snap(v[i], box);
        if (Convex(p, n)) return QueueConvex(c, paint, p, n);
        for (int i = 1; i + 1 < n; ++i) {
            const Point triangle[3] = {p[0], p[i], p[i + 1]};
            QueueConvex(c, paint, triangle, 3);
        }
        return;
    }
    for (int i = 1; i + 1 < n; ++i) {
        // Clipping works on the unsnapped vertices, because snapping clamps each coordinate to the
        // box and would bend edges that leave it.
        const Vertex triangle[3] = {v[0], v[i], v[i + 1]};
        Vertex clipped[kClipCapacity];
        const int k = ClipTriangle(triangle, box, clipped);
        Point q[kClipCapacity];
        for (int j = 0; j < k; ++j) q[j] = Snap(clipped[j], box);
        QueueConvex(c, paint, q, k);
    }
}

}  // namespace softgl
