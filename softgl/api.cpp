// State and API: context operations, enables, blend function, colours, matrices.
#include <cmath>
#include <new>
#include <numbers>

#include "platform/trig.h"
#include "softgl/context.h"
#include "softgl/softgl.h"

#ifdef SOFTGL_AVX2
#include <immintrin.h>
#endif

namespace softgl {
namespace {

// Turns GL calls into changes of a context's state and hands primitives, vertices and clears on to
// the drawing code. State setters go through Outside, and a refused argument records an error and
// leaves the state as it was. Matrix changes and a new binding set combinedDirty, and the next
// glBegin outside a primitive folds viewport, projection and modelview into one matrix. Binding,
// finishing a frame and unbinding first draw what is queued, while its target is still in place.
// With a ledger, contexts and bindings are acquired and released in pairs.
Context* Cast(GLContext* context) { return reinterpret_cast<Context*>(context); }

bool Finite(double v) { return std::isfinite(v); }

// State calls are not allowed between glBegin and glEnd.
Context* Outside(GLContext* context) {
    Context* c = Cast(context);
    // A null context also gives null, but without an error, as there is nowhere to record one;
    // callers just return on null.
    if (c && c->inPrimitive) {
        RecordError(*c, kInvalidOperation);
        return nullptr;
    }
    return c;
}

Matrix Identity() {
    Matrix r{};
    // Elements lie column by column, row r of column k at m[4k + r], so the diagonal is 0, 5, 10,
    // 15 and a translation sits in 12 to 14.
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1;
    return r;
}

// Each element sums its four products in order from zero.
Matrix MultiplyPlain(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int col = 0; col < 4; ++col) {
        double* out = r.m + col * 4;
        for (int row = 0; row < 4; ++row) out[row] = 0;
        // With k outside the rows, the additions come in the same order as in MultiplyAvx2; equal
        // rounding depends on that.
        for (int k = 0; k < 4; ++k)
            for (int row = 0; row < 4; ++row) out[row] += a.m[k * 4 + row] * b.m[col * 4 + k];
    }
    return r;
}

#ifdef SOFTGL_AVX2
// The same sums, the four rows of a column at once.
SOFTGL_TARGET_AVX2 Matrix MultiplyAvx2(const Matrix& a, const Matrix& b) {
    const __m256d column[4] = {_mm256_loadu_pd(a.m), _mm256_loadu_pd(a.m + 4), _mm256_loadu_pd(a.m + 8),
                               _mm256_loadu_pd(a.m + 12)};
    Matrix r;
    for (int col = 0; col < 4; ++col) {
        __m256d out = _mm256_setzero_pd();
        // Multiply and add stay separate steps: a fused one would round once instead of twice and
        // could differ from MultiplyPlain.
        for (int k = 0; k < 4; ++k)
            out = _mm256_add_pd(out, _mm256_mul_pd(column[k], _mm256_set1_pd(b.m[col * 4 + k])));
        _mm256_storeu_pd(r.m + col * 4, out);
    }
    return r;
}
#endif

// The top of the stack that glMatrixMode selected. Whoever writes through the reference must also
// set combinedDirty, or glBegin goes on using the old product.
Matrix& Top(Context& c) { return c.stack[c.mode][c.depth[c.mode]]; }

void MultiplyTop(Context& c, const Matrix& m) {
    // The new matrix goes on the right, so it acts on vertices before those already there: a
    // translate followed by a rotate turns the shape about the translated point.
    Top(c) = Multiply(Top(c), m, Kernel::Fastest);
    c.combinedDirty = true;
}

// A NaN would fail both comparisons and come out unchanged, so callers test with Finite first.
float Clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

bool Capability(GLenum cap) {
    return cap == GL_BLEND || cap == GL_LINE_SMOOTH || cap == GL_DEPTH_TEST || cap == GL_CULL_FACE ||
           cap == GL_LIGHTING;
}

void SetCapability(GLContext* context, GLenum cap, bool on) {
    Context* c = Outside(context);
    if (!c) return;
    if (!Capability(cap)) return RecordError(*c, kInvalidEnum);
    // Depth test, culling and lighting are accepted without an error but store nothing; only
    // blending and line smoothing have a switch here.
    if (cap == GL_BLEND) c->blend = on;
    if (cap == GL_LINE_SMOOTH) c->lineSmooth = on;
}

bool BlendFactor(GLenum f) { return f == GL_ZERO || f == GL_ONE || f == GL_SRC_ALPHA || f == GL_ONE_MINUS_SRC_ALPHA; }

bool Drawable(const BitMap* b) {
    // Rows are later stepped in whole 32-bit pixels, so the row length must be a multiple of 4 and
    // hold the width: 100 pixels need at least 400 bytes, and 402 is refused.
    return b && b->layout == PixelLayout::ARGB32 && b->pixels && b->width >= 1 && b->rows >= 1 &&
           b->width <= uint32_t(kMaxSize) && b->rows <= uint32_t(kMaxSize) && b->bytesPerRow % 4 == 0 &&
           b->bytesPerRow >= b->width * 4 && reinterpret_cast<uintptr_t>(b->pixels) % 4 == 0;
}

}  // namespace

Matrix Multiply(const Matrix& a, const Matrix& b, [[maybe_unused]] Kernel kernel) {
#ifdef SOFTGL_AVX2
    // The processor is asked at run time, since a build with this path may run where AVX2
    // instructions would fault.
    if (kernel != Kernel::Plain && __builtin_cpu_supports("avx2")) return MultiplyAvx2(a, b);
#endif
    return MultiplyPlain(a, b);
}

void RecordError(Context& c, GLenum error) {
    // The first error stays until TakeError fetches and clears it; later ones are dropped
    // meanwhile.
    if (c.error == 0) c.error = error;
}

GLenum TakeError(GLContext* context) {
    Context* c = Cast(context);
    if (!c) return 0;
    const GLenum error = c->error;
    c->error = 0;
    return error;
}

uint64_t PixelsWritten(const GLContext* context) {
    return context ? reinterpret_cast<const Context*>(context)->pixelsWritten : 0;
}

SoftGL::SoftGL(sys::Ledger* ledger, Threads threads) : ledger_(ledger), threads_(threads), cores_(UsableCores()) {
    name = "tinygl.library";
    idString = "tinygl.library 53.0 (softgl)";
    version = kVersion;
}

GLContext* SoftGL::CreateContext() {
    if (ledger_ && !ledger_->Acquire(sys::Resource::GLContext)) return nullptr;
    // A failed allocation must come back as null rather than throw, so that the ledger entry
    // acquired above can be given back.
    Context* c = new (std::nothrow) Context;
    if (!c) {
        if (ledger_) ledger_->Release(sys::Resource::GLContext);
        return nullptr;
    }
    // Only the bottom level of each stack needs a value, because glPushMatrix fills a higher level
    // before it is used.
    c->stack[kModelview][0] = c->stack[kProjection][0] = Identity();
    c->threads = threads_;
    c->cores = cores_;
    // The context points into this object, so the SoftGL must outlive it. Contexts with this goal
    // and no fixed thread count share the one pace.
    if (threads_.goal == ThreadGoal::LeastProcessor && threads_.count <= 0) c->pace = &pace_;
    InitThresholds(*c);
    return reinterpret_cast<GLContext*>(c);
}

int32_t SoftGL::BindContext(GLContext* context, BitMap* bitMap) {
    Context* c = Cast(context);
    if (!c || !Drawable(bitMap)) return 0;
    // The new binding is acquired before the old one is released, so a refusal leaves the old
    // bitmap bound and its queue untouched.
    if (ledger_ && !ledger_->Acquire(sys::Resource::GLBinding)) return 0;
    DrawQueued(*c);  // into the bitmap it was drawn for
    if (c->bound && ledger_) ledger_->Release(sys::Resource::GLBinding);
    // Only pointers are kept: the bitmap and its pixels must stay valid until the next bind or
    // unbind, both of which may still draw into them.
    c->target.bitMap = bitMap;
    c->target.pixels = reinterpret_cast<uint32_t*>(bitMap->pixels);
    c->target.width = int(bitMap->width);
    c->target.height = int(bitMap->rows);
    c->target.stride = ptrdiff_t(bitMap->bytesPerRow / 4);
    c->bound = true;
    c->combinedDirty = true;  // the viewport follows the bitmap
    return 1;
}

void SoftGL::FinishFrame(GLContext* context) {
    Context* c = Cast(context);
    if (!c) return;
    // Drawn before the counters move, so that anything reading them while drawing sees the frame
    // the work was queued in.
    DrawQueued(*c);
    ++c->frame;
    c->primitive = 0;
}

void SoftGL::UnbindContext(GLContext* context) {
    Context* c = Cast(context);
    // A second unbind ends here, so the ledger's binding is released once.
    if (!c || !c->bound) return;
    DrawQueued(*c);
    c->bound = false;
    c->target = Target{};
    if (ledger_) ledger_->Release(sys::Resource::GLBinding);
}

void SoftGL::DestroyContext(GLContext* context) {
    if (!context) return;
    // The order matters: unbinding draws the queue and needs the context whole, then the workers
    // end, and only then may the memory they could use go.
    UnbindContext(context);
    EndWorkers(*Cast(context));
    delete Cast(context);
    if (ledger_) ledger_->Release(sys::Resource::GLContext);
}

void SoftGL::glEnable(GLContext* context, GLenum cap) { SetCapability(context, cap, true); }

void SoftGL::glDisable(GLContext* context, GLenum cap) { SetCapability(context, cap, false); }

void SoftGL::glBlendFunc(GLContext* context, GLenum sfactor, GLenum dfactor) {
    Context* c = Outside(context);
    if (!c) return;
    // Both factors are tested before either is stored, so a bad one cannot leave a half-changed
    // pair.
    if (!BlendFactor(sfactor) || !BlendFactor(dfactor)) return RecordError(*c, kInvalidEnum);
    c->srcFactor = sfactor;
    c->dstFactor = dfactor;
}

void SoftGL::glLineWidth(GLContext* context, GLfloat width) {
    Context* c = Outside(context);
    if (!c) return;
    // Written as a negation so that NaN, which fails every comparison, is refused along with zero
    // and negative widths.
    if (!(width > 0) || !Finite(width)) return RecordError(*c, kInvalidValue);
    c->lineWidth = width;
}

void SoftGL::glMatrixMode(GLContext* context, GLenum mode) {
    Context* c = Outside(context);
    if (!c) return;
    if (mode == GL_MODELVIEW) c->mode = kModelview;
    else if (mode == GL_PROJECTION) c->mode = kProjection;
    else RecordError(*c, kInvalidEnum);
}

void SoftGL::glLoadIdentity(GLContext* context) {
    Context* c = Outside(context);
    if (!c) return;
    Top(*c) = Identity();
    c->combinedDirty = true;
}

void SoftGL::glOrtho(GLContext* context, GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble nearVal,
                     GLdouble farVal) {
    Context* c = Outside(context);
    if (!c) return;
    const double w = right - left, h = top - bottom, d = farVal - nearVal;
    // The sums are tested as well as the differences, because two finite bounds can still overflow
    // when added.
    if (!Finite(w) || !Finite(h) || !Finite(d) || w == 0 || h == 0 || d == 0 || !Finite(right + left) ||
        !Finite(top + bottom) || !Finite(farVal + nearVal))
        return RecordError(*c, kInvalidValue);
    Matrix m = Identity();
    // Maps left..right and bottom..top to -1..1. With left 0, right 800, bottom 600 and top 0, h
    // is -600, so y = 0 gives 1 and y = 600 gives -1.
    m.m[0] = 2 / w;
    m.m[5] = 2 / h;
    m.m[10] = -2 / d;
    m.m[12] = -(right + left) / w;
    m.m[13] = -(top + bottom) / h;
    m.m[14] = -(farVal + nearVal) / d;
    MultiplyTop(*c, m);
}

void SoftGL::glTranslatef(GLContext* context, GLfloat x, GLfloat y, GLfloat z) {
    Context* c = Outside(context);
    if (!c) return;
    if (!Finite(x) || !Finite(y) || !Finite(z)) return RecordError(*c, kInvalidValue);
    Matrix m = Identity();
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    MultiplyTop(*c, m);
}

void SoftGL::glRotatef(GLContext* context, GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
    Context* c = Outside(context);
    if (!c) return;
    if (!Finite(angle) || !Finite(x) || !Finite(y) || !Finite(z)) return RecordError(*c, kInvalidValue);
    const double length = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    if (length == 0) return;  // no axis: OpenGL leaves the matrix as it is
    const double ux = x / length, uy = y / length, uz = z / length;
    const double radians = double(angle) * (std::numbers::pi / 180);
    const double s = trig::Sin(radians), co = trig::Cos(radians), k = 1 - co;
    Matrix m = Identity();
    // Rotation about the unit axis u. For the z axis and 90 degrees, m[1] = 1 and m[4] = -1, so
    // (1, 0) goes to (0, 1), a clockwise turn where y points down.
    m.m[0] = ux * ux * k + co;
    m.m[1] = uy * ux * k + uz * s;
    m.m[2] = ux * uz * k - uy * s;
    m.m[4] = ux * uy * k - uz * s;
    m.m[5] = uy * uy * k + co;
    m.m[6] = uy * uz * k + ux * s;
    m.m[8] = ux * uz * k + uy * s;
    m.m[9] = uy * uz * k - ux * s;
    m.m[10] = uz * uz * k + co;
    MultiplyTop(*c, m);
}

void SoftGL::glPushMatrix(GLContext* context) {
    Context* c = Outside(context);
    if (!c) return;
    int& depth = c->depth[c->mode];
    // The bottom level counts towards kStackDepth, so at most kStackDepth - 1 pushes can be open.
    if (depth + 1 >= kStackDepth) return RecordError(*c, kStackOverflow);
    // The new top equals the old one, so the combined matrix stays valid and is not marked dirty.
    c->stack[c->mode][depth + 1] = c->stack[c->mode][depth];
    ++depth;
}

void SoftGL::glPopMatrix(GLContext* context) {
    Context* c = Outside(context);
    if (!c) return;
    int& depth = c->depth[c->mode];
    if (depth == 0) return RecordError(*c, kStackUnderflow);
    --depth;
    c->combinedDirty = true;
}

void SoftGL::glClearColor(GLContext* context, GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) {
    Context* c = Outside(context);
    if (!c) return;
    if (!Finite(red) || !Finite(green) || !Finite(blue) || !Finite(alpha)) return RecordError(*c, kInvalidValue);
    c->clearColour[0] = Clamp01(red);
    c->clearColour[1] = Clamp01(green);
    c->clearColour[2] = Clamp01(blue);
    c->clearColour[3] = Clamp01(alpha);
}

void SoftGL::glClear(GLContext* context, GLbitfield mask) {
    Context* c = Outside(context);
    if (!c) return;
    // One unsupported bit refuses the whole clear, even when the colour bit is set too; an empty
    // mask does nothing and is no error.
    if (mask & ~GL_COLOR_BUFFER_BIT) return RecordError(*c, kInvalidValue);
    if (mask & GL_COLOR_BUFFER_BIT) QueueClear(*c);
}

void SoftGL::glColor4f(GLContext* context, GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    // Cast, not Outside: the colour may change between the vertices of a primitive. Unlike the
    // clear colour it is stored unclamped.
    Context* c = Cast(context);
    if (!c) return;
    if (!Finite(red) || !Finite(green) || !Finite(blue) || !Finite(alpha)) return RecordError(*c, kInvalidValue);
    c->colour[0] = red;
    c->colour[1] = green;
    c->colour[2] = blue;
    c->colour[3] = alpha;
}

void SoftGL::glBegin(GLContext* context, GLenum mode) {
    Context* c = Cast(context);
    if (!c) return;
    // A glBegin inside an open primitive skips this, so the matrix does not change under vertices
    // already given.
    if (c->combinedDirty && !c->inPrimitive) {
        const Target& t = c->target;
        Matrix viewport = Identity();  // NDC to picture pixels, y down
        // For an 800 x 600 target, x from -1 to 1 becomes 0 to 800, and y from 1 to -1 becomes 0
        // to 600.
        viewport.m[0] = t.width / 2.0;
        viewport.m[12] = t.width / 2.0;
        viewport.m[5] = -t.height / 2.0;
        viewport.m[13] = t.height / 2.0;
        // Read from the right: a vertex passes the modelview, then the projection, then the
        // viewport.
        c->combined = Multiply(viewport,
                               Multiply(c->stack[kProjection][c->depth[kProjection]],
                                        c->stack[kModelview][c->depth[kModelview]], Kernel::Fastest),
                               Kernel::Fastest);
        c->combinedDirty = false;
    }
    BeginPrimitive(*c, mode);
}

void SoftGL::glVertex3f(GLContext* context, GLfloat x, GLfloat y, GLfloat z) {
    // Outside would refuse this call, as vertices belong between glBegin and glEnd.
    Context* c = Cast(context);
    if (c) AddVertex(*c, x, y, z);
}

void SoftGL::glEnd(GLContext* context) {
    Context* c = Cast(context);
    if (c) EndPrimitive(*c);
}

}  // namespace softgl
