// The frame's queue. A pixel's value depends only on the drawings that touch it, in
// their order, so drawing band by band gives the same picture as drawing each
// primitive at once; only the order in which memory is visited changes.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "softgl/context.h"
#include "system/damage.h"

namespace softgl {
namespace {

// A command slot and `points` point slots for a command that may touch rows
// top .. bottom and, within the picture, columns left .. right, drawing what waits
// first when they are short.
inline Command& Reserve(Context& c, int points, int top, int bottom, double left, double right) {
    const int entries = int(unsigned(bottom) / kBandRows - unsigned(top) / kBandRows) + 1;  // rows are >= 0
    if (c.commands == kQueueCommands || c.queuedPoints + points > kQueuePoints ||
        c.bandEntries + entries > kBandEntries)
        DrawQueued(c);
    const int k = c.commands++;
    c.commandTop[k] = top;
    c.commandBottom[k] = bottom;
    c.commandLeft[k] = int32_t(std::clamp(std::floor(left), 0.0, double(c.target.width - 1)));
    c.commandRight[k] = int32_t(std::clamp(std::ceil(right), 0.0, double(c.target.width - 1)));
    c.bandEntries += entries;
    return c.queue[k];
}

// The pixels of all the commands' boxes.
int64_t QueuedWork(const Context& c, int n) {
    int64_t work = 0;
    for (int k = 0; k < n; ++k)
        work += int64_t(c.commandRight[k] - c.commandLeft[k] + 1) * (c.commandBottom[k] - c.commandTop[k] + 1);
    return work;
}

// Sets the bits of the tiles of columns left .. right.
void MarkColumns(uint64_t* mask, int32_t left, int32_t right) {
    const int32_t t0 = left / int32_t(kDamageColumns), t1 = right / int32_t(kDamageColumns);
    for (int32_t t = t0; t <= t1; ++t) mask[t / 64] |= uint64_t(1) << (t % 64);
}

// The threads the queue's commands, `work` pixels of boxes, are drawn on, at most
// `most`; a heavy frame's are its pace's, up to every core.
int ThreadsFor(const Context& c, int64_t work, int most, bool heavy) {
    int threads = std::min(c.threads.count, kMaxThreads);
    if (threads <= 0) {
        const int64_t picture = int64_t(c.target.width) * c.target.height;
        threads = int(std::min<int64_t>({c.cores, most, picture / kPicturePixelsPerThread}));
        const int64_t share = c.threads.goal == ThreadGoal::LeastProcessor ? kPacedWorkPerThread : kWorkPerThread;
        if (threads > 1) threads = int(std::min<int64_t>(threads, work / share));
        if (heavy) threads = c.pace->Choose(std::max(threads, 1), std::min(c.cores, most));
    }
    return std::clamp(threads, 1, most);
}

void DrawRows(Context& c, const Command& command, int top, int bottom) {
    switch (command.draw) {
    case Draw::Clear: return ClearRows(c, command.value, top, bottom);
    case Draw::Convex:
        return FillConvex(c, command.paint, c.queuePoints + command.first, command.count, command.sign, top, bottom);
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
    command.first = c.queuedPoints;
    command.count = n;
    std::memcpy(c.queuePoints + c.queuedPoints, p, sizeof(Point) * size_t(n));
    c.queuedPoints += n;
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
void DrawBand(Context& c, int b) {
    const int y0 = b * kBandRows, y1 = std::min(y0 + kBandRows, c.target.height) - 1;
    uint64_t damage[kDamageWordsMax] = {};
    for (int i = c.bandFirst[b]; i < c.bandFirst[b + 1]; ++i) {
        const int32_t k = c.bandList[i];
        DrawRows(c, c.queue[k], std::max(y0, int(c.commandTop[k])), std::min(y1, int(c.commandBottom[k])));
        MarkColumns(damage, c.commandLeft[k], c.commandRight[k]);
    }
    if (c.bandFirst[b] < c.bandFirst[b + 1] && c.target.bitMap) sys::MarkTileRow(*c.target.bitMap, uint32_t(b), damage);
}

namespace {

// Band b's list: the commands crossing it, in queue order. How many cross each band
// follows from where they start and end.
void ListBands(Context& c, int n, int bands) {
    int32_t *first = c.bandFirst, *fill = c.bandFill;
    std::fill(fill, fill + bands + 1, 0);
    for (int k = 0; k < n; ++k) {
        ++fill[c.commandTop[k] / kBandRows];
        --fill[c.commandBottom[k] / kBandRows + 1];
    }
    first[0] = 0;
    for (int b = 0, crossing = 0; b < bands; ++b) {
        crossing += fill[b];
        first[b + 1] = first[b] + crossing;
    }
    std::copy(first, first + bands, fill);
    for (int k = 0; k < n; ++k)
        for (int b = c.commandTop[k] / kBandRows, last = c.commandBottom[k] / kBandRows; b <= last; ++b)
            c.bandList[fill[b]++] = int32_t(k);
}

// The bands by the pixels of their commands' boxes within them, most first.
void OrderBands(Context& c, int n, int bands) {
    std::fill(c.bandWork, c.bandWork + bands, 0);
    for (int k = 0; k < n; ++k) {
        const int top = c.commandTop[k], bottom = c.commandBottom[k];
        for (int b = top / kBandRows, last = bottom / kBandRows; b <= last; ++b) {
            const int rows = std::min(bottom, b * kBandRows + kBandRows - 1) - std::max(top, b * kBandRows) + 1;
            c.bandWork[b] += int64_t(rows) * (c.commandRight[k] - c.commandLeft[k] + 1);
        }
    }
    std::sort(c.bandOrder, c.bandOrder + bands, [&](int32_t a, int32_t b) {
        return c.bandWork[a] > c.bandWork[b] || (c.bandWork[a] == c.bandWork[b] && a < b);
    });
}

}  // namespace

// Every band has its own list of commands, so that bands can be drawn in any order
// and on any thread.
void DrawQueued(Context& c) {
    const int n = c.commands;
    if (n == 0) return;
    if (BitMap* bitMap = c.target.bitMap) {
        // The system may have moved the bitmap to other memory since the binding (off a
        // window's, as the window goes); without any, nothing is drawn.
        c.target.pixels = reinterpret_cast<uint32_t*>(bitMap->pixels);
        c.target.stride = ptrdiff_t(bitMap->bytesPerRow / 4);
        if (!c.target.pixels) {
            c.commands = c.queuedPoints = c.bandEntries = 0;
            return;
        }
        sys::ForgetCopy(*bitMap);
    }
    const int bands = (c.target.height + kBandRows - 1) / kBandRows;
    const int most = std::min(bands, c.startable);
    const int64_t work = c.threads.count > 0 ? 0 : QueuedWork(c, n);
    // A paced frame of a thread's share or more: its pace learns how long it took.
    const bool heavy = c.pace && work >= kPacedWorkPerThread;
    const int threads = ThreadsFor(c, work, most, heavy);
    c.commands = c.queuedPoints = c.bandEntries = 0;
    ListBands(c, n, bands);
    for (int b = 0; b < bands; ++b) c.bandOrder[b] = b;
    if (threads > 1) OrderBands(c, n, bands);
    const auto start = heavy ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    DrawBands(c, c.bandOrder, bands, threads);
    if (heavy)
        c.pace->Drew(threads, std::min(c.cores, most),
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    for (int b = 0; b < bands; ++b) {
        c.pixelsWritten += c.bands[b].pixels;
        c.bands[b].pixels = 0;
    }
}

}  // namespace softgl
