// The copies of the trains: size, transparency, fill and the ribbon's segments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "engine/random.h"
#include "module/frame_step.h"
#include "module/instance.h"
#include "module/settings.h"
#include "render/trains.h"
#include "tests/fixture/module_system.h"

namespace {

// Three trains on a 640 x 480 picture.
struct Copies : OneInstance {
    Copies() : OneInstance(640, 480, {{PrefParticleCount, 3}}) {}
    // One copy of train i, as the frame step draws it.
    void Draw(int i) {
        // The random state is advanced in place by the draw, which the fill test below relies on.
        DrawParticle(inst->res.gl, inst->res.glContext, inst->trains, i, 0.0f, TrainLookOf(*inst),
                     inst->step.clearShape, h.data()->randomState);
    }
};

// The alpha of a copy adds 2 to the single-precision size before dividing: find a
// phase where that differs from adding in double precision and check the copy.
TEST_F(Copies, AlphaAndSizeKeepTheirPrecision) {
    const float h2 = 1.5707962f;
    double phase = 0;
    float want = 0, wrongWay = 0;
    // Both results start equal so that the loop is entered; it ends at the first phase where they
    // differ, and phase keeps that value for the draw.
    for (int k = 1; k < 100000 && want == wrongWay; ++k) {
        phase = k / 100000.0;
        // Phase 0 gives a pulse of about 0 and so size 1; phase 1 gives a pulse of about 1 and so
        // the full pulseScale + 1.
        double pulse = std::cos(h2 * std::cos(h2 * phase));
        float size = float(pulse * inst->area.pulseScale + 1);
        want = float(1 - (size + 2.0f) / inst->area.alphaDivisor);
        wrongWay = float(1 - (double(size) + 2.0) / inst->area.alphaDivisor);
    }
    ASSERT_NE(want, wrongWay);
    inst->settings.shape = ShapeChoice::Squares;
    inst->trains.pulsePhase[0] = phase;
    Draw(0);
    std::string trace = h.buffer.Take();
    float r, g, b, a;
    // Read from the start of the trace, so the colour must be the copy's first command.
    ASSERT_EQ(std::sscanf(trace.c_str(), "glColor4f %f %f %f %f", &r, &g, &b, &a), 4);
    // Compared exactly, since the two roundings differ by so little that a tolerance would accept
    // either. The trace must therefore print enough digits to give the same float back.
    EXPECT_EQ(a, want);
}

TEST_F(Copies, SizeClassesScaleTheCopy) {
    // Phase 0 is the smallest size of a class and phase 1 the largest: Huge swings between 72 and
    // 96, not from 1 as Tiny does.
    const struct {
        SizeClass sizeClass;
        double phase;
        float size;
    } cases[] = {
        {SizeClass::Tiny, 0.0, 1.0f}, {SizeClass::Small, 1.0, 2.0f}, {SizeClass::Normal, 1.0, 4.0f},
        {SizeClass::Big, 1.0, 32.0f}, {SizeClass::Huge, 1.0, 96.0f}, {SizeClass::Huge, 0.0, 72.0f},
    };
    inst->settings.shape = ShapeChoice::Squares;
    for (const auto& c : cases) {
        inst->settings.sizeClass = c.sizeClass;
        inst->trains.pulsePhase[0] = c.phase;
        Draw(0);
        std::string trace = h.buffer.Take();
        size_t at = trace.find("glVertex3f ");
        float x, y;
        ASSERT_EQ(std::sscanf(trace.c_str() + at, "glVertex3f %f %f", &x, &y), 2);
        // A square's first vertex is (-size, -size), so the negated x is the size.
        EXPECT_NEAR(-x, c.size, 1e-4) << int(c.sizeClass) << " " << c.phase;
    }
}

TEST_F(Copies, EveryCopyDrawsOneFillCoinWhateverTheFill) {
    for (FillChoice fill : {FillChoice::Outline, FillChoice::Filled, FillChoice::PerTrain, FillChoice::PerCopy}) {
        inst->settings.fill = fill;
        // A copy taken before the draw. Advancing it by one RandomBelow must land on the module's
        // state, so a fill that skipped the coin or tossed it twice would fail and would shift
        // every later random number.
        uint32_t state = h.data()->randomState;
        Draw(0);
        RandomBelow(state, 2);
        EXPECT_EQ(h.data()->randomState, state) << int(fill);
    }
}

TEST_F(Copies, RibbonsContinueFromTheLastSegment) {
    inst->settings.shape = ShapeChoice::Ribbons;
    inst->trains.posX[0] = 10;
    inst->trains.posY[0] = 20;
    // The segment runs from the previous point (4, 6) to the position (10, 20). Only then does the
    // previous point become (10, 20), where the next segment starts.
    inst->trains.prevX[0] = 4;
    inst->trains.prevY[0] = 6;
    Draw(0);
    std::string trace = h.buffer.Take();
    EXPECT_NE(trace.find("glBegin GL_LINES\nglVertex3f 4 6 0\nglVertex3f 10 20 0\n"), std::string::npos);
    EXPECT_EQ(inst->trains.prevX[0], 10);
    EXPECT_EQ(inst->trains.prevY[0], 20);
}

}  // namespace
