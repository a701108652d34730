// The threads that draw a frame's bands beside the calling thread. Each drawing of the
// queue is a round: the calling thread hands its bands out through one ticket, draws
// bands itself until none are left and waits until every band is drawn. A worker woken
// late finds the round's bands taken and goes back to sleep; nobody waits for it.
// Which thread draws a band changes nothing in its pixels.
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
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
    int helpers = 0;                 // workers 0 .. helpers-1 are woken for the round
    const int32_t* order = nullptr;  // the round's bands, set before its ticket
    std::atomic<uint64_t> ticket{0};
    std::atomic<int> left{0};  // bands of the round not drawn yet
};

namespace {

// A round's ticket holds the round (its low 32 bits), how many bands it has and the
// next one to take, in one word, so that a thread holding a ticket of an old round
// cannot take a band of a new one.
uint64_t Ticket(uint64_t round, int bands) { return (round & 0xFFFFFFFFu) << 32 | uint64_t(bands) << 16; }
bool Open(uint64_t ticket, uint64_t round) {
    return ticket >> 32 == (round & 0xFFFFFFFFu) && (ticket & 0xFFFF) < (ticket >> 16 & 0xFFFF);
}
int Next(uint64_t ticket) { return int(ticket & 0xFFFF); }
static_assert(kMaxBands < 0x10000);

// Draws bands of the round until none is left to take.
void TakeBands(Pool& p, uint64_t round) {
    uint64_t t = p.ticket.load(std::memory_order_acquire);
    while (Open(t, round)) {
        if (!p.ticket.compare_exchange_weak(t, t + 1, std::memory_order_acq_rel)) continue;
        DrawBand(*p.context, p.order[Next(t)]);
        if (p.left.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            std::lock_guard<std::mutex> lock(p.mutex);
            p.done.notify_one();
        }
        t = p.ticket.load(std::memory_order_acquire);
    }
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
        TakeBands(p, seen);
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
        if (c.threads.start(&p.threads[p.started], nullptr, Work, &w) != 0) {
            p.refused = true;
            c.startable = 1 + p.started;  // later frames neither ask nor measure for more
        } else {
            ++p.started;
        }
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

int ThreadPace::Choose(int suggested, int limit) const {
    return std::clamp(threads_ > 0 ? threads_ : suggested, 1, std::max(limit, 1));
}

void ThreadPace::Drew(int threads, int limit, double seconds) {
    used_ = std::max(used_, threads);
    limit_ = std::max(limit_, limit);
    drawn_ += seconds;
}

void ThreadPace::Observe(double seconds, double budget) {
    const int used = used_, limit = limit_;
    const double drawn = drawn_;
    used_ = limit_ = 0;
    drawn_ = 0;
    if (used == 0 || budget <= 0) return;
    if (seconds > budget && used >= limit) ++lateAtLimit_;
    if (seconds > kWidenLoad * budget) {
        const double room = kTargetLoad * budget - (seconds - drawn);
        const double wanted = room > 0 ? std::ceil(drawn * used / room) : used + 1;
        threads_ = int(std::min(double(limit), std::max(double(used + 1), wanted)));
        lightSteps_ = 0;
    } else if (used > 1 && seconds + drawn / (used - 1) < kNarrowLoad * budget) {
        threads_ = used;
        if (++lightSteps_ == kLightSteps) {
            threads_ = used - 1;
            lightSteps_ = 0;
        }
    } else {
        threads_ = used;
        lightSteps_ = 0;
    }
}

void DrawBands(Context& c, const int32_t* order, int count, int threads) {
    const int helpers = threads > 1 ? Hire(c, threads - 1) : 0;
    if (helpers == 0) {
        for (int i = 0; i < count; ++i) DrawBand(c, order[i]);
        return;
    }
    Pool& p = *c.pool;
    uint64_t round;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        round = ++p.round;
        p.helpers = helpers;
        p.order = order;
        p.left.store(count, std::memory_order_relaxed);
        p.ticket.store(Ticket(round, count), std::memory_order_release);
    }
    p.wake.notify_all();
    TakeBands(p, round);
    std::unique_lock<std::mutex> lock(p.mutex);
    p.done.wait(lock, [&] { return p.left.load(std::memory_order_acquire) == 0; });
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
