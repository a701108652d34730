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

// A command slot and `points` point slots, drawing what waits first when they are short.
// The command may touch rows top .. bottom and, within the picture, columns left .. right.
Command& Reserve(Context& c, int points, int top, int bottom, double left, double right) {
    if (c.commands == kQueueCommands || c.queuedPoints + points > kQueuePoints) DrawQueued(c);
    const int k = c.commands++;
    c.commandTop[k] = top;
    c.commandBottom[k] = bottom;
    c.commandLeft[k] = int32_t(std::clamp(std::floor(left), 0.0, double(c.target.width - 1)));
    c.commandRight[k] = int32_t(std::clamp(std::ceil(right), 0.0, double(c.target.width - 1)));
    return c.queue[k];
}

// Sets the bits of the tiles of columns left .. right.
void MarkColumns(uint64_t* mask, int32_t left, int32_t right) {
    const int32_t t0 = left / int32_t(kDamageColumns), t1 = right / int32_t(kDamageColumns);
    for (int32_t t = t0; t <= t1; ++t) mask[t / 64] |= uint64_t(1) << (t % 64);
}

void DrawRows(Context& c, const Command& command, int top, int bottom) {
    switch (command.draw) {
        case Draw::Clear: return ClearRows(c, command.value, top, bottom);
        case Draw::Convex:
            return FillConvex(c, command.paint, c.queuePoints + command.first, command.count, command.sign, top,
                              bottom);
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

// Band by band, the commands that cross it in queue order: those crossing the band
// before, merged with those starting in it. Each band marks its own row of tiles as
// damage of the bitmap.
void DrawQueued(Context& c) {
    const int n = c.commands;
    c.commands = c.queuedPoints = 0;
    if (n == 0) return;
    if (c.target.bitMap) sys::ForgetCopy(*c.target.bitMap);
    const int bands = (c.target.height + kBandRows - 1) / kBandRows;
    // The commands by the band they start in, in queue order within each band.
    int32_t* start = c.bandStart;
    std::fill(start, start + bands + 1, 0);
    for (int k = 0; k < n; ++k) ++start[c.commandTop[k] / kBandRows + 1];
    for (int b = 0; b < bands; ++b) start[b + 1] += start[b];
    std::copy(start, start + bands, c.bandNext);
    for (int k = 0; k < n; ++k) c.byBand[c.bandNext[c.commandTop[k] / kBandRows]++] = int32_t(k);
    int32_t *active = c.crossing[0], *next = c.crossing[1];
    int count = 0;
    for (int b = 0; b < bands; ++b) {
        const int y0 = b * kBandRows, y1 = std::min(y0 + kBandRows, c.target.height) - 1;
        const int32_t *fresh = c.byBand + start[b], *freshEnd = c.byBand + start[b + 1];
        int i = 0, kept = 0;
        uint64_t damage[kDamageWordsMax] = {};
        const bool drawn = i < count || fresh < freshEnd;
        while (i < count || fresh < freshEnd) {
            const int32_t k = fresh == freshEnd || (i < count && active[i] < *fresh) ? active[i++] : *fresh++;
            DrawRows(c, c.queue[k], std::max(y0, int(c.commandTop[k])), std::min(y1, int(c.commandBottom[k])));
            MarkColumns(damage, c.commandLeft[k], c.commandRight[k]);
            if (c.commandBottom[k] > y1) next[kept++] = k;
        }
        if (drawn && c.target.bitMap) sys::MarkTileRow(*c.target.bitMap, uint32_t(b), damage);
        std::swap(active, next);
        count = kept;
    }
}

}  // namespace softgl
