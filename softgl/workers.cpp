// The threads that draw a frame's bands beside the calling thread. A frame is a round:
// the calling thread hands the bands out through one counter, draws bands itself until
// none are left and waits for the workers of the round to finish theirs. Which thread
// draws a band changes nothing in its pixels.
#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "softgl/context.h"

namespace softgl {

struct Worker {
    Pool* pool;
    int index;
};

struct Pool {
    Context* context;
    std::mutex mutex;
    std::condition_variable wake, done;
    pthread_t threads[kMaxThreads];
    Worker workers[kMaxThreads];
    int started = 0;
    bool refused = false;  // a thread could not be started: no more are tried
    bool stop = false;
    uint64_t round = 0;
    int helpers = 0;  // workers 0 .. helpers-1 take part in the round
    int busy = 0;     // of those, the ones not done with it
    const int32_t* order = nullptr;  // the round's bands
    int bands = 0;
    std::atomic<int> next{0};  // the next of them to draw
};

namespace {

// Draws bands until every band of the round is taken.
void TakeBands(Pool& p) {
    for (int i = p.next.fetch_add(1, std::memory_order_relaxed); i < p.bands;
         i = p.next.fetch_add(1, std::memory_order_relaxed))
        DrawBand(*p.context, p.order[i]);
}

void* Work(void* argument) {
    const Worker& w = *static_cast<Worker*>(argument);
    Pool& p = *w.pool;
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(p.mutex);
            p.wake.wait(lock, [&] { return p.stop || (p.round != seen && w.index < p.helpers); });
            if (p.stop) return nullptr;
            seen = p.round;
        }
        TakeBands(p);
        std::lock_guard<std::mutex> lock(p.mutex);
        if (--p.busy == 0) p.done.notify_one();
    }
}

// Up to `wanted` workers, started as needed: how many there are.
int Hire(Context& c, int wanted) {
    if (!c.pool) {
        c.pool = new (std::nothrow) Pool;
        if (!c.pool) return 0;
        c.pool->context = &c;
    }
    Pool& p = *c.pool;
    while (p.started < wanted && !p.refused) {
        Worker& w = p.workers[p.started];
        w = {&p, p.started};
        if (c.threads.start(&p.threads[p.started], nullptr, Work, &w) != 0)
            p.refused = true;
        else
            ++p.started;
    }
    return std::min(wanted, p.started);
}

}  // namespace

int UsableCores() {
#ifdef __linux__
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
#endif
    return std::max(int(std::thread::hardware_concurrency()), 1);
}

void DrawBands(Context& c, const int32_t* order, int count, int threads) {
    const int helpers = threads > 1 ? Hire(c, threads - 1) : 0;
    if (helpers == 0) {
        for (int i = 0; i < count; ++i) DrawBand(c, order[i]);
        return;
    }
    Pool& p = *c.pool;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        p.order = order;
        p.bands = count;
        p.next.store(0, std::memory_order_relaxed);
        p.helpers = p.busy = helpers;
        ++p.round;
    }
    p.wake.notify_all();
    TakeBands(p);
    std::unique_lock<std::mutex> lock(p.mutex);
    p.done.wait(lock, [&] { return p.busy == 0; });
}

void EndWorkers(Context& c) {
    if (!c.pool) return;
    Pool& p = *c.pool;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        p.stop = true;
    }
    p.wake.notify_all();
    for (int i = 0; i < p.started; ++i) pthread_join(p.threads[i], nullptr);
    delete c.pool;
    c.pool = nullptr;
}

}  // namespace softgl
