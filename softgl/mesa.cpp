// MesaGL: every call made current on its context and passed to Mesa.
// platform/gl.h comes before Mesa's headers: their macros then stand for our names.
#include "softgl/mesa.h"

#include <GL/osmesa.h>

#include <bit>
#include <new>

#include "system/damage.h"

namespace softgl {
namespace {

// Runs GL calls on Mesa's off-screen renderer, with one OSMesa context and at most one bitmap
// behind each GLContext handed out. The handle is this struct behind a cast, so a GLContext made
// by another library must not be passed in. The order is create, bind, draw, finish or unbind,
// destroy. Current stands in front of the drawing calls and turns them into nothing while no
// bitmap is bound. The ledger, when there is one, is charged for each context and each binding,
// and a failed create or bind gives back what it took.
struct MesaContext {
    OSMesaContext osmesa = nullptr;
    BitMap* bitMap = nullptr;  // while bound
};

MesaContext* Cast(GLContext* context) { return reinterpret_cast<MesaContext*>(context); }

// The bound context, made current on this thread; null when it is not bound.
MesaContext* Current(GLContext* context) {
    MesaContext* m = Cast(context);
    if (!m || !m->bitMap) return nullptr;
    // Contexts used in turn on one thread are switched here at each change. If the right one is
    // already current nothing is set again, so a new bitmap alone would go unnoticed; BindContext
    // clears the current context for that reason.
    if (OSMesaGetCurrentContext() != m->osmesa) {
        BitMap* b = m->bitMap;
        if (!OSMesaMakeCurrent(m->osmesa, b->pixels, GL_UNSIGNED_BYTE, GLint(b->width), GLint(b->rows))) return nullptr;
        // Pixel store settings go to the current context, so they must follow OSMesaMakeCurrent.
        // Row length counts pixels: 2560 bytes per row give 640, even if the bitmap is only 600
        // wide.
        OSMesaPixelStore(OSMESA_ROW_LENGTH, GLint(b->bytesPerRow / 4));
        // Zero puts the top row first in memory; OSMesa's default is the bottom row first.
        OSMesaPixelStore(OSMESA_Y_UP, 0);
    }
    return m;
}

// Rows may be padded, but only by whole pixels, since Current passes the stride on divided by 4. A
// width of 100 needs at least 400 bytes per row; 404 is accepted, 402 is refused.
bool Drawable(const BitMap* b) {
    return b && b->layout == PixelLayout::ARGB32 && b->pixels && b->width >= 1 && b->rows >= 1 &&
           b->bytesPerRow % 4 == 0 && b->bytesPerRow >= b->width * 4;
}

}  // namespace

MesaGL::MesaGL(sys::Ledger* ledger) : ledger_(ledger) {
    name = "tinygl.library";
    idString = "tinygl.library 53.0 (Mesa)";
    version = 53;
}

GLContext* MesaGL::CreateContext() {
    if (ledger_ && !ledger_->Acquire(sys::Resource::GLContext)) return nullptr;
    // Bytes B, G, R, A make the native ARGB word on a little-endian machine.
    const GLenum format = std::endian::native == std::endian::little ? OSMESA_BGRA : OSMESA_ARGB;
    MesaContext* m = new (std::nothrow) MesaContext;
    // The three zeros ask for no depth, stencil or accumulation buffer, and the null for no
    // sharing with another context.
    if (m) m->osmesa = OSMesaCreateContextExt(format, 0, 0, 0, nullptr);
    if (!m || !m->osmesa) {
        delete m;
        if (ledger_) ledger_->Release(sys::Resource::GLContext);
        return nullptr;
    }
    return reinterpret_cast<GLContext*>(m);
}

int32_t MesaGL::BindContext(GLContext* context, BitMap* bitMap) {
    MesaContext* m = Cast(context);
    if (!m || !Drawable(bitMap)) return 0;
    // Charged before the old binding is released, so a refusal here leaves an earlier binding as
    // it was.
    if (ledger_ && !ledger_->Acquire(sys::Resource::GLBinding)) return 0;
    if (m->bitMap && ledger_) ledger_->Release(sys::Resource::GLBinding);
    m->bitMap = bitMap;
    OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
    if (!Current(context)) {
        // The earlier bitmap is not restored: after a failure at this point the context is
        // unbound.
        m->bitMap = nullptr;
        if (ledger_) ledger_->Release(sys::Resource::GLBinding);
        return 0;
    }
    return 1;
}

// Mesa does not say which pixels it wrote.
void MesaGL::FinishFrame(GLContext* context) {
    MesaContext* m = Current(context);
    if (!m) return;
    ::glFinish();
    sys::MarkAllChanged(*m->bitMap);
}

void MesaGL::UnbindContext(GLContext* context) {
    MesaContext* m = Current(context);
    if (!m) return;
    ::glFinish();
    sys::MarkAllChanged(*m->bitMap);
    // The thread must let go of the context before bitMap is cleared, so that Mesa no longer holds
    // the bitmap's pixels as its target.
    OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
    m->bitMap = nullptr;
    if (ledger_) ledger_->Release(sys::Resource::GLBinding);
}

void MesaGL::DestroyContext(GLContext* context) {
    MesaContext* m = Cast(context);
    if (!m) return;
    UnbindContext(context);
    // UnbindContext does nothing for a context without a bitmap, so this check makes sure that a
    // current context is not destroyed.
    if (OSMesaGetCurrentContext() == m->osmesa) OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
    OSMesaDestroyContext(m->osmesa);
    delete m;
    if (ledger_) ledger_->Release(sys::Resource::GLContext);
}

// The leading :: picks Mesa's function; without it the name would mean this member. Arguments go
// on unchecked, so judging them is left to Mesa.
void MesaGL::glEnable(GLContext* context, GLenum cap) {
    if (Current(context)) ::glEnable(cap);
}

void MesaGL::glDisable(GLContext* context, GLenum cap) {
    if (Current(context)) ::glDisable(cap);
}

void MesaGL::glBlendFunc(GLContext* context, GLenum sfactor, GLenum dfactor) {
    if (Current(context)) ::glBlendFunc(sfactor, dfactor);
}

void MesaGL::glLineWidth(GLContext* context, GLfloat width) {
    if (Current(context)) ::glLineWidth(width);
}

void MesaGL::glMatrixMode(GLContext* context, GLenum mode) {
    if (Current(context)) ::glMatrixMode(mode);
}

void MesaGL::glLoadIdentity(GLContext* context) {
    if (Current(context)) ::glLoadIdentity();
}

void MesaGL::glOrtho(GLContext* context, GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble nearVal,
                     GLdouble farVal) {
    if (Current(context)) ::glOrtho(left, right, bottom, top, nearVal, farVal);
}

void MesaGL::glTranslatef(GLContext* context, GLfloat x, GLfloat y, GLfloat z) {
    if (Current(context)) ::glTranslatef(x, y, z);
}

void MesaGL::glRotatef(GLContext* context, GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
    if (Current(context)) ::glRotatef(angle, x, y, z);
}

void MesaGL::glPushMatrix(GLContext* context) {
    if (Current(context)) ::glPushMatrix();
}

void MesaGL::glPopMatrix(GLContext* context) {
    if (Current(context)) ::glPopMatrix();
}

void MesaGL::glClearColor(GLContext* context, GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) {
    if (Current(context)) ::glClearColor(red, green, blue, alpha);
}

void MesaGL::glClear(GLContext* context, GLbitfield mask) {
    if (Current(context)) ::glClear(mask);
}

void MesaGL::glColor4f(GLContext* context, GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    if (Current(context)) ::glColor4f(red, green, blue, alpha);
}

// Each vertex between glBegin and glEnd repeats the check in Current, which is one comparison of
// contexts while the thread keeps the same one.
void MesaGL::glBegin(GLContext* context, GLenum mode) {
    if (Current(context)) ::glBegin(mode);
}

void MesaGL::glVertex3f(GLContext* context, GLfloat x, GLfloat y, GLfloat z) {
    if (Current(context)) ::glVertex3f(x, y, z);
}

void MesaGL::glEnd(GLContext* context) {
    if (Current(context)) ::glEnd();
}

}  // namespace softgl
