// softgl's context record and the entry points of its pipeline stages (internal).
//
//   api.cpp         state, matrices, context operations
//   primitives.cpp  vertices, primitive assembly, fans
//   clip.cpp        clipping to z and to the guard band
//   queue.cpp       the frame's queue, drawn band by band
//   workers.cpp     the threads that draw bands beside the calling thread
//   spans.cpp       convex polygons to spans, clears
//   blend.cpp       the blend kernels: plain, AVX2, WebAssembly SIMD
//   lines.cpp       aliased and smooth lines, their covers
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/gl.h"
#include "softgl/softgl.h"
#include "system/limits.h"

// The vector loops, where the compiler can build them for a machine that may not have
// them; the plain loops give the same results.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SOFTGL_AVX2 1
#define SOFTGL_TARGET_AVX2 __attribute__((target("avx2")))
#endif
// WebAssembly's 128-bit vectors, where the program is built with them (-msimd128).
#if defined(__wasm_simd128__)
#define SOFTGL_SIMD128 1
#endif

namespace softgl {

constexpr int kMaxVertices = 10000;
constexpr int kStackDepth = 32;
constexpr int kMaxSize = int(sys::kMaxPictureSide);  // largest bitmap side
constexpr int kSubpixelBits = 8;
constexpr int64_t kSubpixel = 1 << kSubpixelBits;
// Polygons reaching beyond this band around the bitmap are clipped; inside it, fixed
// point coordinates stay below 2^23 and edge functions below 2^50.
constexpr double kGuardBand = 8192;
// Lines are clipped closer, so a widened line still lies inside the polygon band.
constexpr double kLineGuardBand = 4096;
constexpr float kMaxLineWidth = 1024;
constexpr int32_t kUnit = 1 << 15;  // blend factors and alpha: 15 fraction bits
// Rounding thresholds repeat along a row with this period, each row shifted at random.
constexpr int kThresholdPeriod = 1024;
constexpr int kThresholdSlack = 96;

// Drawing waits in a queue until the frame is finished (or the queue is full) and is
// then done band by band: a band of rows stays in the cache while every primitive
// crossing it is drawn, instead of each primitive fetching its rows from memory.
constexpr int kBandRows = 32;
static_assert(kBandRows == kDamageRows, "a band's damage is one row of tiles");
constexpr int kDamageWordsMax = int(DamageWords(kMaxSize));
constexpr int kQueueCommands = 4096;
constexpr int kQueuePoints = 32768;  // more than a primitive's vertices
constexpr int kMaxBands = kMaxSize / kBandRows;
// Room for the queued commands in the lists of the bands they cross: a command takes
// one entry per band, so even one over the tallest picture fits.
constexpr int kBandEntries = 65536;
// Without a thread count asked for, a frame is drawn on one thread per this many
// pixels of the picture and per this many pixels of the queue's bounding boxes: the
// calling thread alone draws small pictures and light frames, where waking a worker
// would cost more than it saves.
constexpr int64_t kPicturePixelsPerThread = 512 * 1024;
constexpr int64_t kWorkPerThread = 256 * 1024;
// For ThreadGoal::LeastProcessor, a thread's share is some milliseconds of drawing: a
// lighter frame (at the default settings, even the fade over a whole 4K picture) is
// drawn by the calling thread well within a step, where workers would only add
// processor time, drawing being bound by memory more than by the cores.
constexpr int64_t kPacedWorkPerThread = 8 * 1024 * 1024;

// Window coordinates: x, y in picture pixels (y down, pixel centres at .5), z in -1..1.
struct Vertex {
    double x, y, z;
};

// A vertex snapped to 1/256 pixel.
struct Point {
    int64_t x, y;
};

// A smooth line's rectangle seen from its midpoint (mx, my): (tx, ty) along the segment
// and (nx, ny) across, reaching hl along and hw across; empty when it has no area.
struct LineFrame {
    double tx, ty, nx, ny, mx, my, hl, hw;
    bool empty;
};

struct Matrix {
    double m[16];  // column-major, as OpenGL
};

// What a primitive writes, derived from the state at glEnd.
struct Paint {
    uint32_t source[4];  // channel values 0..255 in bitmap order: blue, green, red, alpha
    int32_t alpha;       // source alpha, 0..kUnit
    // Blend factors as base + slope * alpha (kUnit = 1); no blending is ONE, ZERO.
    int32_t srcBase, srcSlope, dstBase, dstSlope;
    uint32_t ditherOffset;  // added to every pixel's rounding threshold
};

struct Target {
    BitMap* bitMap = nullptr;  // gets the damage of what is drawn
    uint32_t* pixels = nullptr;
    int width = 0, height = 0;
    ptrdiff_t stride = 0;  // in pixels
};

enum class Draw : uint8_t { Clear, Convex, Line };

// A queued drawing: a clear to `value`, a convex polygon (points first .. first +
// count - 1 of the queue, `sign` that of its area) or a smooth line.
struct Command {
    Draw draw;
    uint32_t value;
    Paint paint;
    int32_t first, count, sign;
    LineFrame line;
};

enum MatrixStack { kModelview, kProjection };

// What drawing one band leaves behind. Bands are drawn on different threads, so each
// has a cache line of its own.
struct alignas(64) Band {
    uint64_t pixels = 0;  // written, since the queue was last drawn
};

struct Pool;  // workers.cpp

struct Context {
    bool bound = false;
    Target target;

    Matrix stack[2][kStackDepth];
    int depth[2] = {0, 0};  // index of the top matrix
    MatrixStack mode = kModelview;
    Matrix combined;  // viewport x projection x modelview
    bool combinedDirty = true;

    float colour[4] = {1, 1, 1, 1};
    float lineWidth = 1;
    bool blend = false, lineSmooth = false;
    GLenum srcFactor = GL_ONE, dstFactor = GL_ZERO;
    float clearColour[4] = {0, 0, 0, 0};

    bool inPrimitive = false;
    GLenum primitiveMode = 0;
    int vertexCount = 0;
    bool overflow = false;

    uint32_t frame = 0;      // frames finished
    uint32_t primitive = 0;  // primitives drawn since the last finished frame
    uint64_t pixelsWritten = 0;
    GLenum error = 0;

    Threads threads;              // as the library was made with
    int cores = 1;                // that the process may use
    ThreadPace* pace = nullptr;   // the library's, for a paced animation without a count
    Pool* pool = nullptr;         // started when a frame first wants a second thread
    int startable = kMaxThreads;  // threads there can be: fewer once a start was refused

    Vertex vertices[kMaxVertices];
    Point points[kMaxVertices];

    int commands = 0, queuedPoints = 0;
    int bandEntries = 0;  // the entries the queued commands take in bandList
    int32_t commandTop[kQueueCommands], commandBottom[kQueueCommands];  // the rows each may touch
    int32_t commandLeft[kQueueCommands], commandRight[kQueueCommands];  // and the columns
    Command queue[kQueueCommands];
    Point queuePoints[kQueuePoints];
    // Drawing the queue: band b's commands, in queue order, are bandList[bandFirst[b]]
    // .. bandList[bandFirst[b + 1] - 1].
    int32_t bandFirst[kMaxBands + 1], bandFill[kMaxBands + 1];
    int32_t bandList[kBandEntries];
    Band bands[kMaxBands];
    // On several threads the bands are handed out by their bounding boxes' pixels, the
    // most first, so that no thread is left with a heavy band at the end.
    int64_t bandWork[kMaxBands];
    int32_t bandOrder[kMaxBands];

    int32_t spanStart[kMaxSize], spanEnd[kMaxSize];
    uint16_t rowShift[kMaxSize];  // where each row starts in the threshold table
    // Four per pixel (one per channel) over the period twice, so that any run of it is
    // contiguous, and some to read past it. Each is kept as 2t + 1 for a threshold t in
    // 0..kUnit-1, the form the vector loop adds and rounds with.
    uint16_t thresholds[8 * kThresholdPeriod + kThresholdSlack];
};

// The plain loops or the fastest the machine has (AVX2; in WebAssembly its 128-bit
// loops); they give the same results.
enum class Kernel { Plain, Fastest };

// api.cpp
void RecordError(Context& c, GLenum error);
Matrix Multiply(const Matrix& a, const Matrix& b, Kernel kernel);

// primitives.cpp
void BeginPrimitive(Context& c, GLenum mode);
void AddVertex(Context& c, float x, float y, float z);
void EndPrimitive(Context& c);
// Fills the fan v[0], v[1] .. v[n-1]: triangles (v0, vi, vi+1).
void FillFan(Context& c, const Paint& paint, const Vertex* v, int n);

// clip.cpp
struct ClipBox {
    double x0, y0, x1, y1;  // and -1 <= z <= 1
};
ClipBox GuardBox(const Target& target, double band);
bool Inside(const Vertex& v, const ClipBox& box);
constexpr int kClipCapacity = 12;  // a clipped triangle has at most 9 vertices
// The part of the triangle inside the box, as a convex polygon.
int ClipTriangle(const Vertex* triangle, const ClipBox& box, Vertex* out);
// Shortens the segment to its part inside the box; false when nothing is left.
bool ClipSegment(Vertex& a, Vertex& b, const ClipBox& box);

// queue.cpp
// A convex polygon (either orientation, repeated points allowed).
void QueueConvex(Context& c, const Paint& paint, const Point* p, int n);
void QueueLine(Context& c, const Paint& paint, const Vertex& a, const Vertex& b, double width);
void QueueClear(Context& c);
// Draws the queue into the target and empties it.
void DrawQueued(Context& c);
// Draws the queued commands crossing band b, in queue order, into the band's rows.
// Bands share nothing they write but the pixels of their own rows, so any threads may
// draw different bands at once.
void DrawBand(Context& c, int b);

// workers.cpp
// Draws the bands order[0 .. count-1] with DrawBand on up to `threads` threads, the
// calling one among them, handing them out in that order and starting workers as
// needed; returns when every band is drawn.
void DrawBands(Context& c, const int32_t* order, int count, int threads);
// Ends the context's workers, which sleep between frames.
void EndWorkers(Context& c);

// Pixels and thresholds, for the stages that blend.

// Counts n pixels written in row y, with the row's band: only the thread drawing the
// band writes there.
inline void Count(Context& c, int y, int64_t n) { c.bands[unsigned(y) / kBandRows].pixels += uint64_t(n); }

// A stored threshold 2t + 1 moved on by the offset.
inline uint32_t Threshold(uint16_t stored, uint32_t offset) { return ((stored >> 1) + offset) & (kUnit - 1); }

// The thresholds of row y from column x (x >= 0) on.
inline const uint16_t* RowThresholds(const Context& c, int y, int x) {
    return c.thresholds + 4 * (uint32_t(x + c.rowShift[y]) % kThresholdPeriod);
}

inline uint32_t Pack(const uint32_t* channel) {
    return channel[0] | channel[1] << 8 | channel[2] << 16 | channel[3] << 24;
}

// The source alpha byte of a pixel blended with alpha a.
inline uint32_t SourceAlpha(int32_t a) { return uint32_t(a * 255 + kUnit / 2) >> 15; }

// Blending with source alpha and one minus source alpha, what Runs do.
inline bool Usual(const Paint& p) {
    return p.srcSlope == 1 && p.dstBase == kUnit && p.dstSlope == -1 && p.srcBase == 0;
}

// The general blend of one channel: (d * fd + s * fs + t) >> 15, s * fs given.
inline uint32_t BlendChannel(uint32_t dst, uint32_t dstFactor, uint32_t weightedSource, uint32_t threshold) {
    return std::min((dst * dstFactor + weightedSource + threshold) >> 15, 255u);
}

// A pixel blended by BlendChannel, w0 .. w3 its channels' weighted sources.
inline uint32_t BlendPixel(uint32_t d, uint32_t dstFactor, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3,
                           uint32_t threshold) {
    return BlendChannel(d & 255, dstFactor, w0, threshold) | BlendChannel(d >> 8 & 255, dstFactor, w1, threshold) << 8 |
           BlendChannel(d >> 16 & 255, dstFactor, w2, threshold) << 16 |
           BlendChannel(d >> 24, dstFactor, w3, threshold) << 24;
}

// A Run blends d + ((a * (s - d) + t + 1) >> 15) in every channel, t in 0..kUnit-1
// from the threshold table: BlendChannel(d, kUnit - a, s * a, t + 1) for
// 0 <= a < kUnit, the + 1 moving the threshold by 1/32768 of a level. The plain loops
// blend with this; the vector loops of blend.cpp (BlendLanes) give its values.
inline int32_t BlendUsual(int32_t d, int32_t s, int32_t a, int32_t t) {
    // The top threshold lifts an unchanged channel by one: 255 stays 255, as the
    // vector loops' saturating pack keeps it, instead of carrying into the next.
    return std::min(d + ((a * (s - d) + t + 1) >> 15), 255);
}

// spans.cpp
Paint MakePaint(const Context& c);
// The rows whose pixel centres lie between the polygon's top and bottom, within the
// picture, and the sign of its area; none (top > bottom) for a polygon without area.
void ConvexRows(const Context& c, const Point* p, int n, int& top, int& bottom, int& sign);
// Fills the polygon's rows top .. bottom; sign is that of its area.
void FillConvex(Context& c, const Paint& paint, const Point* p, int n, int sign, int top, int bottom);
void BlendSpan(Context& c, const Paint& paint, int y, int x0, int x1);

uint32_t ClearValue(const Context& c);  // the clear colour as a pixel
void ClearRows(Context& c, uint32_t value, int top, int bottom);

void InitThresholds(Context& c);

// blend.cpp
// A smooth line's coverage along a row: pixel k of the row (k = 0 at its first column)
// lies at u + du * k along the segment and v + dv * k across it, from the middle of a
// segment reaching hl along and hw across. Its source alpha is the paint's alpha times
// the overlap of a pixel-sized square there with the segment.
struct Cover {
    float u, du, hl, v, dv, hw;
};
int32_t CoverAlpha(const Cover& cover, int k, float alpha);
// Pixels blended with the usual factors (source alpha, one minus source alpha).
struct Run {
    uint32_t* pixels;
    int n;
    uint32_t source;             // with a cover, its alpha byte is each pixel's own
    int32_t alpha;               // 0..kUnit-1
    const Cover* cover;          // weighs alpha pixel by pixel, or null
    int coverIndex;              // pixel i of the run is pixel coverIndex + i of the cover
    const uint16_t* thresholds;  // four per pixel (as 2t + 1), readable kThresholdSlack past the run
    uint32_t offset;             // added to every threshold
    // With a cover, the pixels solidBegin .. solidEnd-1 take `alpha` unweighted: the
    // inside of a wide line.
    int solidBegin = 0, solidEnd = 0;
    // Pixels n .. room-1 follow the run in its row: they may be read and written back
    // as they were (room <= n: none may).
    int room = 0;
};
void BlendRun(const Run& r, Kernel kernel);

// lines.cpp
// Like BlendSpan with the source alpha of each pixel weighted by the cover (its first
// column x0); columns solid0 .. solid1-1 lie wholly inside and take the paint's alpha.
void BlendSpanCover(Context& c, const Paint& paint, int y, int x0, int x1, const Cover& cover, int solid0, int solid1);
// Rows of a smooth line, rows top .. top + count - 1 at index 0 .. count - 1: columns
// x0 .. x1-1 (all zero for a row it misses), solid0 .. solid1-1 wholly inside, the
// cover's u and v at x0.
struct LineSpans {
    alignas(32) int32_t x0[kBandRows], x1[kBandRows], solid0[kBandRows], solid1[kBandRows];
    alignas(32) float u[kBandRows], v[kBandRows];
};
// Blends them as BlendSpanCover blends each: the line's cover gives the steps and
// extents, each row its own u and v.
void BlendLineSpans(Context& c, const Paint& paint, const Cover& line, int top, int count, const LineSpans& spans);

// blend.cpp: the vector forms of whole rows of spans
#ifdef SOFTGL_AVX2
// FillConvex's rows top .. bottom, for alphas that blend, as BlendSpan would blend them.
SOFTGL_TARGET_AVX2 void BlendSpansAvx2(Context& c, const Paint& paint, int top, int bottom);
// BlendLineSpans for the usual factors and alphas below 1.
SOFTGL_TARGET_AVX2 void BlendLineSpansAvx2(Context& c, const Paint& paint, const Cover& line, int top, int count,
                                           const LineSpans& s);
#endif

// lines.cpp
void DrawLine(Context& c, const Paint& paint, Vertex a, Vertex b);
// The smooth line a-b, `width` wide.
LineFrame MakeLineFrame(const Vertex& a, const Vertex& b, double width);
// The rows a smooth line may touch, within the picture: none for an empty one.
void SmoothLineRows(const Context& c, const LineFrame& line, int& top, int& bottom);
// Draws the rows top .. bottom of a line that is not empty.
void SmoothLine(Context& c, const Paint& paint, const LineFrame& line, int top, int bottom);

// Where a smooth line lies in each row, as slabs along the segment (index 0) and across
// it (1). In the row whose centre is at py, slab k holds the columns whose centres lie
// between lo[k] + slope[k] * py and hi[k] + slope[k] * py, those wholly inside between
// inLo[k] + slope[k] * py and inHi[k] + slope[k] * py; a slab parallel to the rows
// holds every column (lo -inf, hi +inf, slope 0) of the rows where
// |c[k] + k[k] * py| <= limit[k] (inLimit[k] for the inside), other slabs every row
// (c, k 0, limits +inf). A row's columns are those of both slabs whose centres lie
// in the picture, 0.5 .. right.
struct LineRows {
    double slope[2], lo[2], hi[2], inLo[2], inHi[2];
    double c[2], k[2], limit[2], inLimit[2];
    double right;   // the centre of the picture's last column
    double mx, my;  // the segment's midpoint
    double tx, ty;  // along
    double nx, ny;  // across
};
// The rows of the smooth line a-b, `width` wide, in a picture `pictureWidth` wide.
LineRows MakeLineRows(const Vertex& a, const Vertex& b, double width, int pictureWidth);
// The spans of rows top .. top + count - 1 (count <= kBandRows); the kernels agree.
void FindLineSpans(const LineRows& line, int top, int count, LineSpans& spans, Kernel kernel);

}  // namespace softgl
