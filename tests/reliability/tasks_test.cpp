// Eight tasks use the module at once, round after round: each opens it, creates an
// instance on a small target, animates it, ends it and closes the module. Every task
// must get a base, a descriptor and an instance of its own, and at the end nothing is
// open and nothing is left. Then instances whose GL contexts draw on worker threads
// animate at once. Built on its own so that a ThreadSanitizer build makes only this
// program.
#include <gtest/gtest.h>

#include <barrier>
#include <cstdio>
#include <set>
#include <thread>
#include <vector>

#include "module/settings.h"
#include "tests/fixture/module_system.h"

namespace {

constexpr int kTasks = 8;
constexpr int kRounds = 100;
constexpr int kCalls = 10000;
// Each task moves the shared virtual time on before each of its calls; at 10 us a
// call, every instance steps a few dozen times and clears about once a round.
constexpr uint64_t kInterval = 10;

struct Seen {
    const void* base = nullptr;
    const void* descriptor = nullptr;
    const void* instance = nullptr;
};

TEST(Tasks, EightTasksOpenCreateAnimateAndClose) {
    ModuleSystem rig;
    ASSERT_NE(rig.publicBase, nullptr);
    const std::string before = rig.ledger().summary();
    std::vector<Seen> seen(kTasks);
    int round = 0;
    // Runs once per round, between the tasks' creations and their first calls.
    auto allDistinct = [&]() noexcept {
        std::set<const void*> bases, descriptors, instances;
        for (const Seen& s : seen) {
            bases.insert(s.base);
            descriptors.insert(s.descriptor);
            instances.insert(s.instance);
        }
        EXPECT_EQ(bases.size(), size_t(kTasks)) << "round " << round;
        EXPECT_EQ(descriptors.size(), size_t(kTasks)) << "round " << round;
        EXPECT_EQ(instances.size(), size_t(kTasks)) << "round " << round;
        ++round;
    };
    std::barrier created(kTasks, allDistinct);

    auto task = [&](int index) {
        for (int r = 0; r < kRounds; ++r) {
            Library* base = rig.Open();
            ModuleDescriptor* descriptor = base ? BlankerVectorsOf(base)->Describe(base) : nullptr;
            BlankerInstance* instance = nullptr;
            {
                Target screen(rig, 32, 24, {{PrefParticleCount, 5}, {PrefClearInterval, 1}});
                if (base) instance = Create(base, screen);
                seen[size_t(index)] = {base, descriptor, instance};
                created.arrive_and_wait();
                if (!instance) {
                    ADD_FAILURE() << "task " << index << " round " << r << ": no instance";
                } else {
                    int steps = 0;
                    for (int call = 0; call < kCalls; ++call)
                        steps += Animate(rig, base, instance, kInterval) == Call::Step;
                    EXPECT_GT(steps, 0) << "task " << index << " round " << r;
                    End(base, instance);
                }
            }
            if (base) rig.exec()->CloseLibrary(base);
        }
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kTasks; ++i) threads.emplace_back(task, i);
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(round, kRounds);
    EXPECT_EQ(rig.publicBase->openCnt, 0);
    EXPECT_EQ(rig.ledger().summary(), before);
    EXPECT_TRUE(rig.Unload());
    EXPECT_TRUE(rig.ledger().empty()) << rig.ledger().summary();
    std::printf("%d tasks x %d rounds x %d calls\n", kTasks, kRounds, kCalls);
}

// Four tasks animate instances at once, each drawing with its context's own workers:
// every instance steps and changes its picture, and ending them leaves nothing.
TEST(Tasks, InstancesDrawingOnWorkersAnimateAtOnce) {
    constexpr int kInstances = 4, kWorkerCalls = 1500;
    softgl::Threads threads;
    threads.count = 3;
    ModuleSystem rig({17000, 600, 1234}, Tracing::Off, threads);
    ASSERT_NE(rig.publicBase, nullptr);
    const std::string before = rig.ledger().summary();
    auto task = [&](int index) {
        Library* base = rig.Open();
        ASSERT_NE(base, nullptr);
        {
            Target screen(rig, 240, 170 + 13 * index,
                          {{PrefParticleCount, 120}, {PrefShapeSize, 4}, {PrefShape, 7}, {PrefFillShapes, 3}});
            BlankerInstance* instance = Create(base, screen);
            EXPECT_NE(instance, nullptr) << "task " << index;
            if (instance) {
                const uint64_t start = PictureHash(screen);
                int steps = 0;
                for (int call = 0; call < kWorkerCalls; ++call)
                    steps += Animate(rig, base, instance, 100) == Call::Step;
                EXPECT_GT(steps, 0) << "task " << index;
                EXPECT_NE(PictureHash(screen), start) << "task " << index;
                End(base, instance);
            }
        }
        rig.exec()->CloseLibrary(base);
    };
    std::vector<std::thread> tasks;
    for (int i = 0; i < kInstances; ++i) tasks.emplace_back(task, i);
    for (std::thread& t : tasks) t.join();
    EXPECT_EQ(rig.ledger().summary(), before);
    EXPECT_TRUE(rig.Unload());
}

}  // namespace
