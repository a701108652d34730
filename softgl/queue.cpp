// The frame's queue. A pixel's value depends only on the drawings that touch it, in
// their order, so drawing band by band gives the same picture as drawing each
// primitive at once; only the order in which memory is visited changes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "softgl/context.h"
#include "system/damage.h"

namespace softgl {
namespace {

void Pass(Context& c);

int Bands(const Context& c) { return (c.target.height + kBandRows - 1) / kBandRows; }

// The threads q is drawn on.
int ThreadsFor(const Context& c, const Queue& q) {
    const int most = std::min(Bands(c), c.startable);
    int threads = std::min(c.threads.count, kMaxThreads);
    if (threads <= 0) {
        const int64_t picture = int64_t(c.target.width) * c.target.height;
        threads = int(std::min<int64_t>({c.cores, most, picture / kPicturePixelsPerThread, q.work / kWorkPerThread}));
    }
    return std::clamp(threads, 1, most);
}

// A command slot and `points` point slots for a command that may touch rows
// top .. bottom and, within the picture, columns left .. right, drawing what waits
// first when they are short. Once there are workers, what waits goes to them as soon
// as it is work enough for one and they are free.
inline Command& Reserve(Context& c, int points, int top, int bottom, double left, double right) {
    const int entries = int(unsigned(bottom) / kBandRows - unsigned(top) / kBandRows) + 1;  // rows are >= 0
    const Queue& waiting = *c.queued;
    if (waiting.commands == kQueueCommands || waiting.points + points > kQueuePoints ||
        waiting.bandEntries + entries > kBandEntries)
        Pass(c);
    else if (c.pool && waiting.work >= kWorkPerThread && (!c.drawing || BandsDrawn(c)) && ThreadsFor(c, waiting) > 1)
        Pass(c);
    Queue& q = *c.queued;
    const int k = q.commands++;
    q.commandTop[k] = top;
    q.commandBottom[k] = bottom;
    q.commandLeft[k] = int32_t(std::clamp(std::floor(left), 0.0, double(c.target.width - 1)));
    q.commandRight[k] = int32_t(std::clamp(std::ceil(right), 0.0, double(c.target.width - 1)));
    q.bandEntries += entries;
    q.work += int64_t(q.commandRight[k] - q.commandLeft[k] + 1) * (bottom - top + 1);
    return q.command[k];
}

// Sets the bits of the tiles of columns left .. right.
void MarkColumns(uint64_t* mask, int32_t left, int32_t right) {
    const int32_t t0 = left / int32_t(kDamageColumns), t1 = right / int32_t(kDamageColumns);
    for (int32_t t = t0; t <= t1; ++t) mask[t / 64] |= uint64_t(1) << (t % 64);
}

void DrawRows(Context& c, const Queue& q, const Command& command, int top, int bottom) {
    switch (command.draw) {
        case Draw::Clear: return ClearRows(c, command.value, top, bottom);
        case Draw::Convex:
            return FillConvex(c, command.paint, q.point + command.first, command.count, command.sign, top, bottom);
        case Draw::Line: return SmoothLine(c, command.paint, command.line, top, bottom);
    }
}

}  // namespace

void QueueConvex(Context& c, const Paint& paint, const Point* p, int n) {
    int top, bottom, sign;
    ConvexRows(c, p, n, top, bottom, sign);
    if (top > bottom) return;
    int64_t x0 = p[0].x, x1 = p[0].x;
    for (int i = 1; i < n; ++i) {
        x0 = std::min(x0, p[i].x);
        x1 = std::max(x1, p[i].x);
    }
    // Pixel centres lie at .5: a pixel of each side beyond the outline is room enough.
    Command& command = Reserve(c, n, top, bottom, double(x0) / kSubpixel - 1, double(x1) / kSubpixel + 1);
    command.draw = Draw::Convex;
    command.sign = sign;
    command.paint = paint;
    Queue& q = *c.queued;
    command.first = q.points;
    command.count = n;
    std::memcpy(q.point + q.points, p, sizeof(Point) * size_t(n));
    q.points += n;
}

void QueueLine(Context& c, const Paint& paint, const Vertex& a, const Vertex& b, double width) {
    const LineFrame line = MakeLineFrame(a, b, width);
    int top, bottom;
    SmoothLineRows(c, line, top, bottom);
    if (top > bottom) return;
    // Coverage reaches less than a pixel beyond the rectangle.
    const double reach = std::abs(line.tx) * line.hl + std::abs(line.nx) * line.hw + 2;
    Command& command = Reserve(c, 0, top, bottom, line.mx - reach, line.mx + reach);
    command.draw = Draw::Line;
    command.paint = paint;
    command.line = line;
}

void QueueClear(Context& c) {
    if (!c.bound) return;
    Command& command = Reserve(c, 0, 0, c.target.height - 1, 0, c.target.width - 1);
    command.draw = Draw::Clear;
    command.value = ClearValue(c);
}

// A band marks its own row of tiles as damage of the bitmap, so bands drawn on
// several threads never mark the same words.
void DrawBand(Context& c, const Queue& q, int b) {
    const int y0 = b * kBandRows, y1 = std::min(y0 + kBandRows, c.target.height) - 1;
    uint64_t damage[kDamageWordsMax] = {};
    for (int i = q.bandFirst[b]; i < q.bandFirst[b + 1]; ++i) {
        const int32_t k = q.bandList[i];
        DrawRows(c, q, q.command[k], std::max(y0, int(q.commandTop[k])), std::min(y1, int(q.commandBottom[k])));
        MarkColumns(damage, q.commandLeft[k], q.commandRight[k]);
    }
    if (q.bandFirst[b] < q.bandFirst[b + 1] && c.target.bitMap) sys::MarkTileRow(*c.target.bitMap, uint32_t(b), damage);
}

namespace {

// Band b's list: the commands crossing it, in queue order. How many cross each band
// follows from where they start and end.
void ListBands(Queue& q, int bands) {
    int32_t *first = q.bandFirst, *fill = q.bandFill;
    std::fill(fill, fill + bands + 1, 0);
    for (int k = 0; k < q.commands; ++k) {
        ++fill[q.commandTop[k] / kBandRows];
        --fill[q.commandBottom[k] / kBandRows + 1];
    }
    first[0] = 0;
    for (int b = 0, crossing = 0; b < bands; ++b) {
        crossing += fill[b];
        first[b + 1] = first[b] + crossing;
    }
    std::copy(first, first + bands, fill);
    for (int k = 0; k < q.commands; ++k)
        for (int b = q.commandTop[k] / kBandRows, last = q.commandBottom[k] / kBandRows; b <= last; ++b)
            q.bandList[fill[b]++] = int32_t(k);
}

// The bands by the pixels of their commands' boxes within them, most first.
void OrderBands(Queue& q, int bands) {
    std::fill(q.bandWork, q.bandWork + bands, 0);
    for (int k = 0; k < q.commands; ++k) {
        const int top = q.commandTop[k], bottom = q.commandBottom[k];
        for (int b = top / kBandRows, last = bottom / kBandRows; b <= last; ++b) {
            const int rows = std::min(bottom, b * kBandRows + kBandRows - 1) - std::max(top, b * kBandRows) + 1;
            q.bandWork[b] += int64_t(rows) * (q.commandRight[k] - q.commandLeft[k] + 1);
        }
    }
    std::sort(q.bandOrder, q.bandOrder + bands, [&](int32_t a, int32_t b) {
        return q.bandWork[a] > q.bandWork[b] || (q.bandWork[a] == q.bandWork[b] && a < b);
    });
}

// The queue with its bands listed, and in the order they are handed out on several
// threads; the commands stay where they are until it is drawn, the counts start again.
Queue& Close(Context& c, int threads) {
    Queue& q = *c.queued;
    const int bands = Bands(c);
    if (c.target.bitMap) sys::ForgetCopy(*c.target.bitMap);
    ListBands(q, bands);
    for (int b = 0; b < bands; ++b) q.bandOrder[b] = b;
    if (threads > 1) OrderBands(q, bands);
    q.commands = q.points = q.bandEntries = 0;
    q.work = 0;
    return q;
}

void CountPixels(Context& c) {
    for (int b = 0, bands = Bands(c); b < bands; ++b) {
        c.pixelsWritten += c.bands[b].pixels;
        c.bands[b].pixels = 0;
    }
}

// Waits for the queue the workers draw, drawing beside them.
void Settle(Context& c) {
    if (!c.drawing) return;
    FinishBands(c);
    c.drawing = nullptr;
    CountPixels(c);
}

// Draws the queue on `threads` threads. With `wait` the calling thread draws beside
// the workers and returns once every band is drawn; without, the workers draw it
// alone while the calling thread queues into the other queue.
void DrawOn(Context& c, int threads, bool wait) {
    Queue& q = Close(c, threads);
    if (threads > 1 && StartBands(c, q, Bands(c), threads - 1)) {
        c.drawing = &q;
        c.queued = &q == &c.queues[0] ? &c.queues[1] : &c.queues[0];
        if (wait) Settle(c);
        return;
    }
    for (int i = 0, bands = Bands(c); i < bands; ++i) DrawBand(c, q, q.bandOrder[i]);
    CountPixels(c);
}

// Draws what waits once the workers have drawn what they had: on the workers while
// the calling thread queues more, when it wants more than one thread.
void Pass(Context& c) {
    Settle(c);
    DrawOn(c, ThreadsFor(c, *c.queued), false);
}

}  // namespace

void DrawQueued(Context& c) {
    Settle(c);
    if (c.queued->commands > 0) DrawOn(c, ThreadsFor(c, *c.queued), true);
}

}  // namespace softgl
