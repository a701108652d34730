/*
 * Drives single trains through MoveParticle and DrawParticle and checks motion, pulse, spin and
 * the copies drawn. Motion is read from the train arrays of a real instance, and drawing from the
 * text the recorder wrote to the harness's buffer. Both functions share the random state in the
 * module's data, which is how a test can tell whether a number was drawn. Taking the trace empties
 * it, so each Draw is followed by its own Take before the next is examined.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/particles.h"
#include "engine/random.h"
#include "harness.h"
#include "module/frame_step.h"
#include "module/instance.h"

namespace {

// The members are built in order, harness, target, instance, since each needs the one before it.
// TearDown ends the instance while the other two still exist.
struct Trains : ::testing::Test {
    Harness h;
    Target t{h, 640, 480, {{0x804254A8, 3}}};
    BlankerInstance* inst = static_cast<BlankerInstance*>(t.Create());
    // Drops the calls made by the creation, so a test's trace begins with its own first call.
    void SetUp() override { h.buffer.Take(); }
    void TearDown() override { h.vectors()->EndInstance(h.base, inst); }
    // One step of train i's motion and one copy of it, as the frame step does them.
    float Move(int i) {
        return MoveParticle(inst->trains, i, inst->area, inst->settings.speedFactor, inst->settings.rotateShapes,
                            h.data()->randomState);
    }
    void Draw(int i) {
        DrawParticle(inst->res.gl, inst->res.glContext, inst->trains, i, 0.0f, TrainLookOf(*inst),
                     inst->step.clearShape, h.data()->randomState);
    }
    // A train moving straight at constant speed from (x, y).
    void Place(int i, double x, double y, double vx, double vy) {
        // With a speed factor of 1 and no acceleration, one Move shifts the train by exactly its
        // velocity. The bounds of 1000 either way are too wide to cause a swing. The previous
        // position is left alone, so tests that depend on it set it themselves.
        inst->trains.posX[i] = x;
        inst->trains.posY[i] = y;
        inst->trains.velX[i] = vx;
        inst->trains.velY[i] = vy;
        inst->trains.accX[i] = inst->trains.accY[i] = 0;
        inst->trains.velXMax[i] = inst->trains.velYMax[i] = 1000;
        inst->trains.velXMin[i] = inst->trains.velYMin[i] = -1000;
        inst->settings.speedFactor = 1.0;
    }
};

TEST_F(Trains, EveryResetHeadsRightAndDown) {
    // The starting values are random, so the check covers all trains of twenty scenes.
    for (int scene = 0; scene < 20; ++scene) {
        ResetScene(inst);
        for (int i = 0; i < inst->trains.count; ++i) {
            EXPECT_GE(inst->trains.velX[i], 1);
            EXPECT_GE(inst->trains.velY[i], 1);
            EXPECT_EQ(inst->trains.prevX[i], inst->trains.posX[i]);
            EXPECT_EQ(std::signbit(inst->trains.accX[i]), std::signbit(inst->trains.accY[i]));
            EXPECT_EQ(inst->trains.pulseRate[i], inst->trains.spinRate[i]);
            // The rate is the reciprocal of a number from 10 to 109 and may have either sign,
            // hence the absolute value.
            EXPECT_GE(std::fabs(1 / inst->trains.pulseRate[i]), 10);
            EXPECT_LE(std::fabs(1 / inst->trains.pulseRate[i]), 109);
        }
    }
}

// The target is 640 wide. From 639.5 a step of 3 reaches 642.5, which wraps to 2.5 with the
// previous position at -2.5. From 1 a step of -3 reaches -2, which wraps to 638 with the previous
// position at 638 + 640 = 1278. Landing on 640 or 0 itself is still inside.
TEST_F(Trains, WrapAroundTheEdges) {
    const struct {
        double x, vx, wantX, wantPrev;
    } cases[] = {
        {639.5, 3.0, 2.5, -2.5},     // right edge crossed by 2.5
        {1.0, -3.0, 638.0, 1278.0},  // left edge: the segment starts a full width right
        {637.0, 3.0, 640.0, 5.0},    // exactly on the edge: not wrapped
        {3.0, -3.0, 0.0, 5.0},
    };
    for (const auto& c : cases) {
        Place(0, c.x, 100, c.vx, 0);
        // A marker: it survives when the train does not wrap and is replaced when it does.
        inst->trains.prevX[0] = 5.0;
        Move(0);
        EXPECT_EQ(inst->trains.posX[0], c.wantX) << c.x;
        EXPECT_EQ(inst->trains.prevX[0], c.wantPrev) << c.x;
        EXPECT_EQ(inst->trains.posY[0], 100.0);
    }
}

TEST_F(Trains, SwingsTurnTheAccelerationAndDrawANewBound) {
    Place(0, 100, 100, 4.5, 0);
    inst->trains.accX[0] = 0.6;
    inst->trains.velXMax[0] = 5;
    uint32_t before = h.data()->randomState;
    Move(0);  // 5.1 overshoots 5
    EXPECT_EQ(inst->trains.accX[0], -0.6);
    EXPECT_GE(inst->trains.velXMax[0], 5);
    // The range is 4 for a 640 x 480 target, so the new bound lies from 5 up to but not including
    // 9.
    EXPECT_LT(inst->trains.velXMax[0], 5 + inst->area.velRange);
    EXPECT_NE(h.data()->randomState, before);
    EXPECT_DOUBLE_EQ(inst->trains.velX[0], 5.1);  // the velocity itself is not cut back
}

TEST_F(Trains, PulseAndSpinStayWithinTheirLimits) {
    inst->settings.rotateShapes = true;
    Place(0, 100, 100, 0, 0);
    inst->trains.pulsePhase[0] = 0.95;
    inst->trains.pulseRate[0] = 0.1;
    inst->trains.spinPhase[0] = 0.95;
    inst->trains.spinRate[0] = 0.1;
    float angle = Move(0);
    // The pulse wraps from 1.05 to -0.95. The jump does not show in the size: half a turn flips
    // the sign of the inner cosine, and the outer cosine ignores that sign.
    EXPECT_DOUBLE_EQ(inst->trains.pulsePhase[0], 0.95 + 0.1 - 2.0);
    EXPECT_DOUBLE_EQ(inst->trains.spinPhase[0], 2.0 - (0.95 + 0.1));  // reflected, no jump
    EXPECT_EQ(inst->trains.spinRate[0], -0.1);
    // The phase is a fraction of a full turn, so 0.95 gives 342 degrees.
    EXPECT_EQ(angle, float(inst->trains.spinPhase[0] * 360));
    Move(0);
    EXPECT_DOUBLE_EQ(inst->trains.spinPhase[0], 2.0 - 1.05 - 0.1);  // and turns back

    // With rotation off the spin phase stands still, even though its rate is not zero.
    inst->settings.rotateShapes = false;
    double fixed = inst->trains.spinPhase[0];
    Move(0);
    EXPECT_EQ(inst->trains.spinPhase[0], fixed);
}

// The alpha of a copy adds 2 to the single-precision size before dividing: find a
// phase where that differs from adding in double precision and check the copy.
TEST_F(Trains, AlphaAndSizeKeepTheirPrecision) {
    const float h2 = 1.5707962f;
    double phase = 0;
    float want = 0, wrongWay = 0;
    // Both values start at 0, so the first pass is certain to run; the search ends at the first
    // phase where the two ways of rounding part.
    for (int k = 1; k < 100000 && want == wrongWay; ++k) {
        phase = k / 100000.0;
        double pulse = std::cos(h2 * std::cos(h2 * phase));
        float size = float(pulse * inst->area.pulseScale + 1);
        // The sum is rounded to single precision before the division in double. At phase 1 the
        // size is 4 and the divisor 8, giving 1 - 6 / 8 = 0.25.
        want = float(1 - (size + 2.0f) / inst->area.alphaDivisor);
        wrongWay = float(1 - (double(size) + 2.0) / inst->area.alphaDivisor);
    }
    // Without such a phase the check below could not tell the two ways apart.
    ASSERT_NE(want, wrongWay);
    inst->settings.shape = ShapeChoice::Squares;
    inst->trains.pulsePhase[0] = phase;
    Draw(0);
    std::string trace = h.buffer.Take();
    float r, g, b, a;
    ASSERT_EQ(std::sscanf(trace.c_str(), "glColor4f %f %f %f %f", &r, &g, &b, &a), 4);
    EXPECT_EQ(a, want);
}

// On this target the pulse takes the Normal size from 1 at phase 0 to 4 at phase 1. Small halves
// the 4 and Big makes it 32. Huge runs from 72 to 96, so it is not a plain multiple of Normal.
TEST_F(Trains, SizeClassesScaleTheCopy) {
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
        // The first corner of the square lies at minus the size, hence the sign. The tolerance is
        // needed because the pulse's constant is not exactly half of pi.
        EXPECT_NEAR(-x, c.size, 1e-4) << int(c.sizeClass) << " " << c.phase;
    }
}

TEST_F(Trains, EveryCopyDrawsOneFillCoinWhateverTheFill) {
    for (FillChoice fill : {FillChoice::Outline, FillChoice::Filled, FillChoice::PerTrain, FillChoice::PerCopy}) {
        inst->settings.fill = fill;
        // A copy of the state, advanced by one two-way draw, must match what Draw left behind.
        // Changing the fill therefore does not shift the random numbers that follow.
        uint32_t state = h.data()->randomState;
        Draw(0);
        RandomBelow(state, 2);
        EXPECT_EQ(h.data()->randomState, state) << int(fill);
    }
}

TEST_F(Trains, RibbonsContinueFromTheLastSegment) {
    inst->settings.shape = ShapeChoice::Ribbons;
    Place(0, 10, 20, 0, 0);
    inst->trains.prevX[0] = 4;
    inst->trains.prevY[0] = 6;
    Draw(0);
    std::string trace = h.buffer.Take();
    EXPECT_NE(trace.find("glBegin GL_LINES\nglVertex3f 4 6 0\nglVertex3f 10 20 0\n"), std::string::npos);
    // The end of this segment becomes the start of the next, which is what joins the ribbon.
    EXPECT_EQ(inst->trains.prevX[0], 10);
    EXPECT_EQ(inst->trains.prevY[0], 20);
}

}  // namespace
