// The GL library ("tinygl.library"): an OpenGL 1.x immediate-mode subset in which every
// call takes its context first, plus five context operations.
//
// A context renders into the bitmap it is bound to. Nothing drawn is ever discarded
// between frames: there is no implicit clear and no second buffer, so pictures
// accumulate. Colour, line width, matrices and all other state persist from call to
// call and across frames. Misuse (a glEnd without glBegin, a pop of an empty stack,
// NaN coordinates) is ignored as OpenGL's error state would; nothing aborts.
#pragma once

#include "platform/graphics.h"

using GLenum = uint32_t;
using GLbitfield = uint32_t;
using GLint = int32_t;
using GLfloat = float;
using GLclampf = float;
using GLdouble = double;

// Standard OpenGL values.
constexpr GLenum GL_ZERO = 0;
constexpr GLenum GL_ONE = 1;
constexpr GLenum GL_POINTS = 0x0000;
constexpr GLenum GL_LINES = 0x0001;
constexpr GLenum GL_LINE_LOOP = 0x0002;
constexpr GLenum GL_LINE_STRIP = 0x0003;
constexpr GLenum GL_TRIANGLES = 0x0004;
constexpr GLenum GL_TRIANGLE_STRIP = 0x0005;
constexpr GLenum GL_TRIANGLE_FAN = 0x0006;
constexpr GLenum GL_QUADS = 0x0007;
constexpr GLenum GL_POLYGON = 0x0009;
constexpr GLenum GL_SRC_ALPHA = 0x0302;
constexpr GLenum GL_ONE_MINUS_SRC_ALPHA = 0x0303;
constexpr GLenum GL_LINE_SMOOTH = 0x0B20;
constexpr GLenum GL_CULL_FACE = 0x0B44;
constexpr GLenum GL_LIGHTING = 0x0B50;
constexpr GLenum GL_DEPTH_TEST = 0x0B71;
constexpr GLenum GL_BLEND = 0x0BE2;
constexpr GLenum GL_MODELVIEW = 0x1700;
constexpr GLenum GL_PROJECTION = 0x1701;
constexpr GLbitfield GL_COLOR_BUFFER_BIT = 0x4000;

struct GLContext;  // opaque, one per drawing client

struct TinyGLBase : Library {
    // ---- context operations
    virtual GLContext* CreateContext() = 0;                               // null on failure
    virtual int32_t BindContext(GLContext* context, BitMap* bitMap) = 0;  // non-zero on success
    virtual void FinishFrame(GLContext* context) = 0;                     // the bitmap holds all drawn so far
    virtual void UnbindContext(GLContext* context) = 0;
    virtual void DestroyContext(GLContext* context) = 0;

    // ---- OpenGL 1.x calls
    virtual void glEnable(GLContext* context, GLenum cap) = 0;
    virtual void glDisable(GLContext* context, GLenum cap) = 0;
    virtual void glBlendFunc(GLContext* context, GLenum sfactor, GLenum dfactor) = 0;
    virtual void glLineWidth(GLContext* context, GLfloat width) = 0;
    virtual void glMatrixMode(GLContext* context, GLenum mode) = 0;
    virtual void glLoadIdentity(GLContext* context) = 0;
    virtual void glOrtho(GLContext* context, GLdouble left, GLdouble right, GLdouble bottom, GLdouble top,
                         GLdouble nearVal, GLdouble farVal) = 0;
    virtual void glTranslatef(GLContext* context, GLfloat x, GLfloat y, GLfloat z) = 0;
    virtual void glRotatef(GLContext* context, GLfloat angle, GLfloat x, GLfloat y, GLfloat z) = 0;
    virtual void glPushMatrix(GLContext* context) = 0;
    virtual void glPopMatrix(GLContext* context) = 0;
    virtual void glClearColor(GLContext* context, GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) = 0;
    virtual void glClear(GLContext* context, GLbitfield mask) = 0;
    virtual void glColor4f(GLContext* context, GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) = 0;
    virtual void glBegin(GLContext* context, GLenum mode) = 0;
    virtual void glVertex3f(GLContext* context, GLfloat x, GLfloat y, GLfloat z) = 0;
    virtual void glEnd(GLContext* context) = 0;

protected:
    ~TinyGLBase() = default;
};
