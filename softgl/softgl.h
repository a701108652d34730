// softgl: the system's GL library ("tinygl.library" 53), an OpenGL 1.x immediate-mode
// subset that renders into the bitmap a context is bound to. Primitives wait in the
// context's queue and reach the bitmap when the frame is finished, the context is
// unbound or bound to another bitmap, or the queue is full; they are then drawn band by
// band of 32 rows, which gives the same pixels as drawing each at once. Nothing else
// may write into a bound bitmap meanwhile: blending may rewrite pixels beside a span,
// within its row, with the values they have.
//
// Implemented
//   - Context operations: create, bind to a bitmap of the 32-bit ARGB layout (no side
//     longer than sys::kMaxPictureSide, system/limits.h), finish a frame, unbind, destroy. The viewport is always the
//     whole bitmap; nothing drawn is ever discarded, every piece of state persists.
//     The bitmap record is kept while bound: each band drawn marks the tiles it may
//     have changed in the bitmap's damage (platform/graphics.h).
//   - glEnable / glDisable of GL_BLEND and GL_LINE_SMOOTH; GL_DEPTH_TEST, GL_CULL_FACE
//     and GL_LIGHTING are accepted and stay off (there is no depth buffer, no culling,
//     no lighting).
//   - glBlendFunc with GL_ZERO, GL_ONE, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA for either
//     factor; glLineWidth; glClearColor; glClear(GL_COLOR_BUFFER_BIT); glColor4f.
//   - glMatrixMode, glLoadIdentity, glOrtho, glTranslatef, glRotatef, glPushMatrix,
//     glPopMatrix; projection and modelview stacks of 32 matrices each, in double
//     precision. Every matrix is affine, so clip w is always 1.
//   - glBegin / glVertex3f / glEnd with GL_LINES, GL_LINE_LOOP, GL_TRIANGLES,
//     GL_TRIANGLE_FAN, GL_QUADS and GL_POLYGON (quads and polygons are fans), at most
//     10,000 vertices per primitive. Primitives are clipped to -1 <= z <= 1 and to a
//     guard band around the bitmap, then scissored to it.
//
// Not implemented
//   GL_POINTS, strips, depth, culling, lighting, textures, glViewport, glGet*, glGetError
//   (errors are kept in a sticky flag that only tests read), display lists.
//
// Rasterization
//   Polygons sample pixel centres on 1/256-pixel fixed-point vertices with integer edge
//   functions. A centre exactly on an edge belongs to the primitive when the edge is a
//   left edge or a top edge in picture coordinates (y down), so shared edges inside one
//   primitive are covered exactly once, and a quad from (0, 0) to (width, height) under
//   the usual half-pixel translation covers every pixel, row 0 and column 0 included.
//   Aliased lines are the parallelogram of OpenGL's wide-line rule (width rounded,
//   at least 1). Smooth lines are the segment's rectangle, any width up to 1024 (wider
//   is clamped), with alpha weighted by coverage, taken as the overlap of a pixel-sized
//   square aligned with the segment; a segment of zero length draws nothing.
//
// Where it differs from OpenGL: exact fades
//   Colours convert to 8 bits as OpenGL does, but the blend factors keep 15 bits and
//   every blended channel is rounded with a threshold that varies from pixel to pixel
//   and from primitive to primitive, so a blend of alpha a moves a pixel a * d levels
//   toward the colour in expectation even when a * d is far below half a level. An
//   8-bit OpenGL leaves slow fades stuck there. The threshold comes from a fixed
//   pseudo-random table laid along each span from a start that depends on the row,
//   plus the context's frame and primitive counters times 1/phi^2, so the thresholds
//   a pixel meets at successive overlays (the same span every frame) are evenly
//   spread. Opaque drawing is unaffected.
//
// Pictures are byte-identical on every run and machine: blending is integer arithmetic
// and line coverage single-precision arithmetic without fused multiply-adds, the same
// in the AVX2 loops (chosen at run time) and in the plain ones.
//
// Threads
//   A frame's bands may be drawn by worker threads of the context beside the calling
//   thread, each band by one thread; the pixels are the same on any number of threads.
//   Workers start when a frame first wants them, sleep between frames and end with
//   the context. Without a count asked for, a frame gets a thread per share of the
//   picture's pixels and per share of its drawings' bounding boxes (a larger share for
//   an animation paced to a display, where processor time counts more than a frame
//   done sooner), at most the cores the process may use; the shares are
//   kPicturePixelsPerThread, kWorkPerThread and kPacedWorkPerThread in
//   softgl/context.h. Small pictures and light frames (when paced, even a fade over a
//   whole 4K picture with fifty small trains) are drawn on the calling thread alone.
//   A paced animation's heavier frames get as many threads as its steps show they need
//   to keep time (ThreadPace), where the host says how they kept it.
//   Where a thread cannot be started, the threads there are draw what it would have;
//   on the calling thread alone, drawing needs no thread support at all.
//
// Misuse (a NaN or infinite argument, glEnd without glBegin, nested glBegin, too many
// vertices, a pop of an empty stack, a state call inside glBegin/glEnd) is ignored; the
// first such error is kept in the context's error flag.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "platform/gl.h"
#include "softgl/calls.h"
#include "system/ledger.h"

namespace softgl {

constexpr uint16_t kVersion = 53;

constexpr int kMaxThreads = 64;

// What a frame's threads are chosen for when no count is asked for.
enum class ThreadGoal {
    Soonest,         // each frame done as soon as the cores allow: drawing into files
    LeastProcessor,  // each frame within its step for the least processor time: a paced animation
};

// How a library's contexts draw on threads.
struct Threads {
    // 1 .. kMaxThreads threads for every frame of two bands or more (more are taken as
    // kMaxThreads), or 0: as the picture's size, the frame's work, the goal and the
    // cores suggest.
    int count = 0;
    ThreadGoal goal = ThreadGoal::Soonest;
    // Starts a worker, as pthread_create does; a test may pass one that refuses.
    int (*start)(pthread_t* thread, const pthread_attr_t* attributes, void* (*run)(void*),
                 void* argument) = pthread_create;
};

// The cores the process may run on (its affinity mask where the system has one), at least 1.
int UsableCores();

// For ThreadGoal::LeastProcessor: the threads a paced animation's heavy frames are
// drawn on, from how its steps kept time. Until a step is seen a heavy frame gets a
// thread per share of its work. A step that took more than kWidenLoad of its time
// widens the count at once, to what would bring it to kTargetLoad if its heavy frames'
// drawing spread evenly over the threads (one more where the rest of the step is past
// that alone); after kLightSteps steps in a row that would take less than kNarrowLoad
// on one thread fewer, it narrows by one. Drawing spread over one thread more takes at
// least t / (t + 1) of its time, so the gaps between the three loads keep a steady
// scene on one count. Times are the caller's: on the clock, or virtual in tests.
class ThreadPace {
public:
    static constexpr double kWidenLoad = 0.85, kTargetLoad = 0.7, kNarrowLoad = 0.65;
    static constexpr int kLightSteps = 30;

    // The threads for a heavy frame: `suggested` until a step was seen; at most
    // `limit`, the threads the frame can have.
    int Choose(int suggested, int limit) const;
    // A heavy frame of the step under way was drawn on `threads` of at most `limit`
    // threads in `seconds`.
    void Drew(int threads, int limit, double seconds);
    // The step under way took `seconds` of the `budget` it had (more: its picture came
    // late). A step without a heavy frame, drawn on the calling thread alone, changes
    // nothing.
    void Observe(double seconds, double budget);
    // What heavy frames get now (0: none was drawn yet).
    int threads() const { return threads_; }
    // Late steps whose heavy frames had every thread they could have: short of cores.
    uint64_t lateAtLimit() const { return lateAtLimit_; }

private:
    int threads_ = 0;
    // Of the step under way: the most threads a heavy frame got, their limit, and the
    // time those frames were drawn in.
    int used_ = 0, limit_ = 0;
    double drawn_ = 0;
    int lightSteps_ = 0;
    uint64_t lateAtLimit_ = 0;
};

class SoftGL final : public TinyGLBase {
public:
    // With a ledger, contexts and bindings are acquired from it (a refusal fails them).
    explicit SoftGL(sys::Ledger* ledger = nullptr, Threads threads = {});

    SOFTGL_GL_LIBRARY_CALLS;

    // How the contexts' heavy frames keep time, with ThreadGoal::LeastProcessor and no
    // count asked for: the host tells it of each step.
    ThreadPace& Pace() { return pace_; }

private:
    sys::Ledger* ledger_;
    Threads threads_;
    int cores_;
    ThreadPace pace_;
};

// OpenGL's error codes, as TakeError reports them.
constexpr GLenum kInvalidEnum = 0x0500;
constexpr GLenum kInvalidValue = 0x0501;
constexpr GLenum kInvalidOperation = 0x0502;
constexpr GLenum kStackOverflow = 0x0503;
constexpr GLenum kStackUnderflow = 0x0504;
constexpr GLenum kOutOfMemory = 0x0505;  // a primitive of more than 10,000 vertices

// The first error the context met since the last call (0 for none), and clears it.
GLenum TakeError(GLContext* context);

// Pixels written by a context since it was created (for benchmarks).
uint64_t PixelsWritten(const GLContext* context);

}  // namespace softgl
