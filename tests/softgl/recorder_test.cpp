// The recorder writes exactly the trace lines of the call trace format and forwards
// every call unchanged.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "softgl/recorder.h"
#include "tests/softgl/canvas.h"
#include "tests/softgl/shapes.h"

namespace softgl_test {
namespace {

// Rewinding is what allows reading here: the stream was just written, and C requires a reposition
// or flush between output and input. The file stays open, so the caller still closes it.
std::vector<std::string> Lines(std::FILE* f) {
    std::rewind(f);
    std::vector<std::string> lines;
    // One read takes at most 511 characters, so a longer trace line would come back as two entries
    // and break a comparison by line.
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, f)) {
        std::string line = buffer;
        // Only the newline is dropped. A blank line is still pushed as an empty string, so a stray
        // one in the trace shows up as a mismatch, and a last line without a newline is kept
        // whole.
        if (!line.empty() && line.back() == '\n') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

struct LineCase {
    std::function<void(TinyGLBase&, GLContext*)> call;
    const char* line;
};

// The cases share one context and run in table order, so order matters: glVertex3f sits between
// glBegin and glEnd, and the finish and unbind calls come last. The numbers pin the precision:
// floats get up to nine significant digits (1.0f / 3 gives 0.333333343) and the doubles of glOrtho
// up to seventeen (0.1 gives 0.10000000000000001), enough to read back the same value. An enum
// value without a name, such as 0xBEEF, is expected in lower-case hex.
TEST(Recorder, WritesTraceLines) {
    const std::vector<LineCase> cases = {
        {[](TinyGLBase& g, GLContext* c) { g.glEnable(c, GL_BLEND); }, "glEnable GL_BLEND"},
        {[](TinyGLBase& g, GLContext* c) { g.glEnable(c, GL_LINE_SMOOTH); }, "glEnable GL_LINE_SMOOTH"},
        {[](TinyGLBase& g, GLContext* c) { g.glDisable(c, GL_DEPTH_TEST); }, "glDisable GL_DEPTH_TEST"},
        {[](TinyGLBase& g, GLContext* c) { g.glDisable(c, GL_CULL_FACE); }, "glDisable GL_CULL_FACE"},
        {[](TinyGLBase& g, GLContext* c) { g.glDisable(c, GL_LIGHTING); }, "glDisable GL_LIGHTING"},
        {[](TinyGLBase& g, GLContext* c) { g.glBlendFunc(c, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); },
         "glBlendFunc GL_SRC_ALPHA GL_ONE_MINUS_SRC_ALPHA"},
        {[](TinyGLBase& g, GLContext* c) { g.glLineWidth(c, 96.5f); }, "glLineWidth 96.5"},
        {[](TinyGLBase& g, GLContext* c) { g.glMatrixMode(c, GL_PROJECTION); }, "glMatrixMode GL_PROJECTION"},
        {[](TinyGLBase& g, GLContext* c) { g.glMatrixMode(c, GL_MODELVIEW); }, "glMatrixMode GL_MODELVIEW"},
        {[](TinyGLBase& g, GLContext* c) { g.glLoadIdentity(c); }, "glLoadIdentity"},
        {[](TinyGLBase& g, GLContext* c) { g.glOrtho(c, 0, 640, 480, 0, -1, 1); }, "glOrtho 0 640 480 0 -1 1"},
        {[](TinyGLBase& g, GLContext* c) { g.glOrtho(c, 0.1, 1, 2, 3, -1, 1); },
         "glOrtho 0.10000000000000001 1 2 3 -1 1"},
        {[](TinyGLBase& g, GLContext* c) { g.glTranslatef(c, 0.5f, 0.5f, 0); }, "glTranslatef 0.5 0.5 0"},
        {[](TinyGLBase& g, GLContext* c) { g.glRotatef(c, 51.4285736f, 0, 0, 1); }, "glRotatef 51.4285736 0 0 1"},
        {[](TinyGLBase& g, GLContext* c) { g.glPushMatrix(c); }, "glPushMatrix"},
        {[](TinyGLBase& g, GLContext* c) { g.glPopMatrix(c); }, "glPopMatrix"},
        {[](TinyGLBase& g, GLContext* c) { g.glClearColor(c, 0.1f, 0, 1, 0); }, "glClearColor 0.100000001 0 1 0"},
        {[](TinyGLBase& g, GLContext* c) { g.glClear(c, GL_COLOR_BUFFER_BIT); }, "glClear GL_COLOR_BUFFER_BIT"},
        {[](TinyGLBase& g, GLContext* c) { g.glColor4f(c, 0.5f, 0.25f, 0.99999994f, 0.625f); },
         "glColor4f 0.5 0.25 0.99999994 0.625"},
        {[](TinyGLBase& g, GLContext* c) { g.glBegin(c, GL_QUADS); }, "glBegin GL_QUADS"},
        {[](TinyGLBase& g, GLContext* c) { g.glVertex3f(c, -3.5f, 3.5f, 0); }, "glVertex3f -3.5 3.5 0"},
        {[](TinyGLBase& g, GLContext* c) { g.glEnd(c); }, "glEnd"},
        {[](TinyGLBase& g, GLContext* c) { g.glBegin(c, GL_TRIANGLE_FAN); }, "glBegin GL_TRIANGLE_FAN"},
        {[](TinyGLBase& g, GLContext* c) { g.glEnd(c); }, "glEnd"},
        {[](TinyGLBase& g, GLContext* c) { g.glEnable(c, 0xBEEF); }, "glEnable 0xbeef"},
        {[](TinyGLBase& g, GLContext* c) { g.glLineWidth(c, 1.0f / 3); }, "glLineWidth 0.333333343"},
        {[](TinyGLBase& g, GLContext* c) { g.FinishFrame(c); }, "context.finish"},
        {[](TinyGLBase& g, GLContext* c) { g.UnbindContext(c); }, "context.unbind"},
    };
    std::FILE* f = std::tmpfile();
    ASSERT_TRUE(f);
    sys::Trace trace(f);
    softgl::SoftGL soft;
    // Declared after the renderer and the trace it is built on, so it is destroyed before them.
    softgl::Recorder recorder(soft, trace);
    Canvas canvas(64, 48);
    GLContext* c = recorder.CreateContext();
    recorder.BindContext(c, &canvas.bitMap);
    for (const LineCase& k : cases) k.call(recorder, c);
    recorder.DestroyContext(c);
    // Creating and binding happen outside the table, so their lines are added by hand, the bind
    // line carrying the 64 by 48 size of the canvas. Comparing whole vectors also catches extra,
    // missing or reordered lines.
    std::vector<std::string> expected = {"context.create", "context.bind 64 48"};
    for (const LineCase& k : cases) expected.push_back(k.line);
    expected.push_back("context.destroy");
    EXPECT_EQ(Lines(f), expected);
    std::fclose(f);
}

// Drawing through the recorder gives the picture drawing directly gives.
TEST(Recorder, ForwardsEveryCall) {
    std::FILE* f = std::tmpfile();
    ASSERT_TRUE(f);
    sys::Trace trace(f);
    // This side gets no SetUpDrawingState call here, so the comparison relies on the target
    // arriving in the same drawing state that the recorder's context is given below.
    SoftTarget direct(120, 90);
    softgl::SoftGL soft;
    softgl::Recorder recorder(soft, trace);
    EXPECT_STREQ(recorder.name, "tinygl.library");
    EXPECT_EQ(recorder.version, softgl::kVersion);
    Canvas canvas(120, 90);
    GLContext* c = recorder.CreateContext();
    ASSERT_TRUE(recorder.BindContext(c, &canvas.bitMap));
    SetUpDrawingState(recorder, c, 120, 90);
    // Both sides draw this one list, so a difference in the pixels can only come from the path the
    // calls took or the state they started in.
    const auto trains = MakeTrains(120, 90, SizeClass::Normal, 11, 40);
    DrawStep(recorder, c, 120, 90, trains);
    DrawStep(direct.gl, direct.c, 120, 90, trains);
    // DrawStep ends with FinishFrame on both sides, so the drawing is finished before the pixels
    // are read.
    EXPECT_EQ(canvas.Pixels(), direct.canvas.Pixels());
    recorder.DestroyContext(c);
    std::fclose(f);
}

}  // namespace
}  // namespace softgl_test
