#include <gtest/gtest.h>

#include <cmath>

#include "engine/particles.h"
#include "engine/random.h"
#include "harness.h"
#include "module/instance.h"

namespace {

struct Trains : ::testing::Test {
    Harness h;
    Target t{h, 640, 480, {{0x804254A8, 3}}};
    BlankerInstance* inst = static_cast<BlankerInstance*>(t.Create());
    void SetUp() override { h.buffer.Take(); }
    void TearDown() override { h.vectors()->EndInstance(h.base, inst); }
    // A train moving straight at constant speed from (x, y).
    void Place(int i, double x, double y, double vx, double vy) {
        inst->posX[i] = x;
        inst->posY[i] = y;
        inst->velX[i] = vx;
        inst->velY[i] = vy;
        inst->accX[i] = inst->accY[i] = 0;
        inst->velXMax[i] = inst->velYMax[i] = 1000;
        inst->velXMin[i] = inst->velYMin[i] = -1000;
        inst->speedFactor = 1.0;
    }
};

TEST_F(Trains, EveryResetHeadsRightAndDown) {
    for (int scene = 0; scene < 20; ++scene) {
        ResetScene(inst);
        for (int i = 0; i <= inst->lastParticle; ++i) {
            EXPECT_GE(inst->velX[i], 1);
            EXPECT_GE(inst->velY[i], 1);
            EXPECT_EQ(inst->prevX[i], inst->posX[i]);
            EXPECT_EQ(std::signbit(inst->accX[i]), std::signbit(inst->accY[i]));
            EXPECT_EQ(inst->pulseRate[i], inst->spinRate[i]);
            EXPECT_GE(std::fabs(1 / inst->pulseRate[i]), 10);
            EXPECT_LE(std::fabs(1 / inst->pulseRate[i]), 109);
        }
    }
}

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
        inst->prevX[0] = 5.0;
        MoveParticle(inst, 0);
        EXPECT_EQ(inst->posX[0], c.wantX) << c.x;
        EXPECT_EQ(inst->prevX[0], c.wantPrev) << c.x;
        EXPECT_EQ(inst->posY[0], 100.0);
    }
}

TEST_F(Trains, SwingsTurnTheAccelerationAndDrawANewBound) {
    Place(0, 100, 100, 4.5, 0);
    inst->accX[0] = 0.6;
    inst->velXMax[0] = 5;
    uint32_t before = h.data()->randomState;
    MoveParticle(inst, 0);  // 5.1 overshoots 5
    EXPECT_EQ(inst->accX[0], -0.6);
    EXPECT_GE(inst->velXMax[0], 5);
    EXPECT_LT(inst->velXMax[0], 5 + inst->velRange);
    EXPECT_NE(h.data()->randomState, before);
    EXPECT_DOUBLE_EQ(inst->velX[0], 5.1);  // the velocity itself is not cut back
}

TEST_F(Trains, PulseAndSpinStayWithinTheirLimits) {
    inst->rotateShapes = 1;
    Place(0, 100, 100, 0, 0);
    inst->pulsePhase[0] = 0.95;
    inst->pulseRate[0] = 0.1;
    inst->spinPhase[0] = 0.95;
    inst->spinRate[0] = 0.1;
    float angle = MoveParticle(inst, 0);
    EXPECT_DOUBLE_EQ(inst->pulsePhase[0], 0.95 + 0.1 - 2.0);
    EXPECT_DOUBLE_EQ(inst->spinPhase[0], 2.0 - (0.95 + 0.1));  // reflected, no jump
    EXPECT_EQ(inst->spinRate[0], -0.1);
    EXPECT_EQ(angle, float(inst->spinPhase[0] * 360));
    MoveParticle(inst, 0);
    EXPECT_DOUBLE_EQ(inst->spinPhase[0], 2.0 - 1.05 - 0.1);  // and turns back

    inst->rotateShapes = 0;
    double fixed = inst->spinPhase[0];
    MoveParticle(inst, 0);
    EXPECT_EQ(inst->spinPhase[0], fixed);
}

// The alpha of a copy adds 2 to the single-precision size before dividing: find a
// phase where that differs from adding in double precision and check the copy.
TEST_F(Trains, AlphaAndSizeKeepTheirPrecision) {
    const float h2 = 1.5707962f;
    double phase = 0;
    float want = 0, wrongWay = 0;
    for (int k = 1; k < 100000 && want == wrongWay; ++k) {
        phase = k / 100000.0;
        double pulse = std::cos(h2 * std::cos(h2 * phase));
        float size = float(pulse * inst->pulseScale + 1);
        want = float(1 - (size + 2.0f) / inst->alphaDivisor);
        wrongWay = float(1 - (double(size) + 2.0) / inst->alphaDivisor);
    }
    ASSERT_NE(want, wrongWay);
    inst->shapeChoice = 2;
    inst->pulsePhase[0] = phase;
    DrawParticle(inst, 0, 0.0f);
    std::string trace = h.buffer.Take();
    float r, g, b, a;
    ASSERT_EQ(std::sscanf(trace.c_str(), "glColor4f %f %f %f %f", &r, &g, &b, &a), 4);
    EXPECT_EQ(a, want);
}

TEST_F(Trains, SizeClassesScaleTheCopy) {
    const struct {
        int32_t sizeClass;
        double phase;
        float size;
    } cases[] = {
        {0, 0.0, 1.0f},  {1, 1.0, 2.0f},  {2, 1.0, 4.0f},
        {3, 1.0, 32.0f}, {4, 1.0, 96.0f}, {4, 0.0, 72.0f},
    };
    inst->shapeChoice = 2;
    for (const auto& c : cases) {
        inst->sizeClass = c.sizeClass;
        inst->pulsePhase[0] = c.phase;
        DrawParticle(inst, 0, 0.0f);
        std::string trace = h.buffer.Take();
        size_t at = trace.find("glVertex3f ");
        float x, y;
        ASSERT_EQ(std::sscanf(trace.c_str() + at, "glVertex3f %f %f", &x, &y), 2);
        EXPECT_NEAR(-x, c.size, 1e-4) << c.sizeClass << " " << c.phase;
    }
}

TEST_F(Trains, EveryCopyDrawsOneFillCoinWhateverTheFill) {
    for (int32_t fill : {0, 1, 2, 3}) {
        inst->fillChoice = fill;
        uint32_t state = h.data()->randomState;
        DrawParticle(inst, 0, 0.0f);
        RandomBelow(state, 2);
        EXPECT_EQ(h.data()->randomState, state) << fill;
    }
}

TEST_F(Trains, RibbonsContinueFromTheLastSegment) {
    inst->shapeChoice = 5;
    Place(0, 10, 20, 0, 0);
    inst->prevX[0] = 4;
    inst->prevY[0] = 6;
    DrawParticle(inst, 0, 0.0f);
    std::string trace = h.buffer.Take();
    EXPECT_NE(trace.find("glBegin GL_LINES\nglVertex3f 4 6 0\nglVertex3f 10 20 0\n"), std::string::npos);
    EXPECT_EQ(inst->prevX[0], 10);
    EXPECT_EQ(inst->prevY[0], 20);
}

}  // namespace
