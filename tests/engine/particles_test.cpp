/*
 * Drives the motion of single trains in a real module instance and checks the arrays it leaves
 * behind. A test places a train, overwrites the few fields it is about, makes one step with Move
 * and compares position, velocity, bounds or phases. Trains are kept as parallel arrays, so one
 * index picks the same train in each of them. The random state belongs to the module and is shared
 * by all trains.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/particles.h"
#include "engine/random.h"
#include "module/frame_step.h"
#include "module/instance.h"
#include "module/settings.h"
#include "tests/fixture/module_system.h"

namespace {

// Three trains on a 640 x 480 picture.
struct Trains : OneInstance {
    Trains() : OneInstance(640, 480, {{PrefParticleCount, 3}}) {}
    // One step of train i's motion, as the frame step makes it.
    float Move(int i) {
        // Returns the angle in degrees for drawing the shape, and changes the train and the random
        // state in place.
        return MoveParticle(inst->trains, i, inst->area, inst->settings.speedFactor, inst->settings.rotateShapes,
                            h.data()->randomState);
    }
    // A train moving straight at constant speed from (x, y).
    void Place(int i, double x, double y, double vx, double vy) {
        inst->trains.posX[i] = x;
        inst->trains.posY[i] = y;
        inst->trains.velX[i] = vx;
        inst->trains.velY[i] = vy;
        // No acceleration and bounds far out at 1000 mean that no swing can set in unless a test
        // narrows them.
        inst->trains.accX[i] = inst->trains.accY[i] = 0;
        inst->trains.velXMax[i] = inst->trains.velYMax[i] = 1000;
        inst->trains.velXMin[i] = inst->trains.velYMin[i] = -1000;
        // With factor 1 a step adds exactly the velocity, so the expected positions can be worked
        // out by hand.
        inst->settings.speedFactor = 1.0;
    }
};

TEST_F(Trains, EveryResetHeadsRightAndDown) {
    for (int scene = 0; scene < 20; ++scene) {
        ResetScene(inst);
        for (int i = 0; i < inst->trains.count; ++i) {
            EXPECT_GE(inst->trains.velX[i], 1);
            EXPECT_GE(inst->trains.velY[i], 1);
            // The first segment of a new scene has no length, so no line is drawn from an old
            // position.
            EXPECT_EQ(inst->trains.prevX[i], inst->trains.posX[i]);
            EXPECT_EQ(std::signbit(inst->trains.accX[i]), std::signbit(inst->trains.accY[i]));
            EXPECT_EQ(inst->trains.pulseRate[i], inst->trains.spinRate[i]);
            // The rates may have either sign; a phase takes 10 to 109 steps to move by 1.
            EXPECT_GE(std::fabs(1 / inst->trains.pulseRate[i]), 10);
            EXPECT_LE(std::fabs(1 / inst->trains.pulseRate[i]), 109);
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
        // A marker value: 5.0 still there afterwards shows that a step without a wrap leaves prevX
        // alone.
        inst->trains.prevX[0] = 5.0;
        // For example 639.5 + 3 = 642.5 lies past 640 and becomes 2.5, while 1 - 3 = -2 becomes
        // 638. Both 0 and 640 count as inside.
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
    // The new bound is drawn upward from the old limit of 5, never below it.
    EXPECT_GE(inst->trains.velXMax[0], 5);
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
    // The same 1.05 is treated in two ways: the pulse jumps by 2 to -0.95, while the spin mirrors
    // at 1 to 0.95 and reverses its rate.
    EXPECT_DOUBLE_EQ(inst->trains.pulsePhase[0], 0.95 + 0.1 - 2.0);
    EXPECT_DOUBLE_EQ(inst->trains.spinPhase[0], 2.0 - (0.95 + 0.1));  // reflected, no jump
    EXPECT_EQ(inst->trains.spinRate[0], -0.1);
    // 0.95 of a turn, about 342 degrees.
    EXPECT_EQ(angle, float(inst->trains.spinPhase[0] * 360));
    Move(0);
    EXPECT_DOUBLE_EQ(inst->trains.spinPhase[0], 2.0 - 1.05 - 0.1);  // and turns back

    inst->settings.rotateShapes = false;
    // Read after the second step, so any change would come from the step made with rotation off.
    double fixed = inst->trains.spinPhase[0];
    Move(0);
    EXPECT_EQ(inst->trains.spinPhase[0], fixed);
}

}  // namespace
