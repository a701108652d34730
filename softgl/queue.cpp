// The frame's queue. A pixel's value depends only on the drawings that touch it, in
// their order, so drawing band by band gives the same picture as drawing each
// primitive at once; only the order in which memory is visited changes.
#include <algorithm>
#include <cstring>

#include "softgl/context.h"

namespace softgl {
namespace {

// A command slot and `points` point slots, drawing what waits first when they are short.
Command& Reserve(Context& c, int points, int top, int bottom) {
    if (c.commands == kQueueCommands || c.queuedPoints + points > kQueuePoints) DrawQueued(c);
    const int k = c.commands++;
    c.commandTop[k] = top;
    c.commandBottom[k] = bottom;
    return c.queue[k];
}

void DrawRows(Context& c, const Command& command, int top, int bottom) {
    switch (command.draw) {
        case Draw::Clear: return ClearRows(c, command.value, top, bottom);
        case Draw::Convex:
            return FillConvex(c, command.paint, c.queuePoints + command.first, command.count, command.sign, top,
                              bottom);
        case Draw::Line: return SmoothLine(c, command.paint, command.a, command.b, command.width, top, bottom);
    }
}

}  // namespace

void QueueConvex(Context& c, const Paint& paint, const Point* p, int n) {
    int top, bottom, sign;
    ConvexRows(c, p, n, top, bottom, sign);
    if (top > bottom) return;
    Command& command = Reserve(c, n, top, bottom);
    command.draw = Draw::Convex;
    command.sign = sign;
    command.paint = paint;
    command.first = c.queuedPoints;
    command.count = n;
    std::memcpy(c.queuePoints + c.queuedPoints, p, sizeof(Point) * size_t(n));
    c.queuedPoints += n;
}

void QueueLine(Context& c, const Paint& paint, const Vertex& a, const Vertex& b, double width) {
    int top, bottom;
    SmoothLineRows(c, a, b, width, top, bottom);
    if (top > bottom) return;
    Command& command = Reserve(c, 0, top, bottom);
    command.draw = Draw::Line;
    command.paint = paint;
    command.a = a;
    command.b = b;
    command.width = width;
}

void QueueClear(Context& c) {
    if (!c.bound) return;
    Command& command = Reserve(c, 0, 0, c.target.height - 1);
    command.draw = Draw::Clear;
    command.value = ClearValue(c);
}

void DrawQueued(Context& c) {
    const int n = c.commands;
    c.commands = c.queuedPoints = 0;
    if (n == 0) return;
    for (int y0 = 0; y0 < c.target.height; y0 += kBandRows) {
        const int y1 = std::min(y0 + kBandRows, c.target.height) - 1;
        for (int k = 0; k < n; ++k)
            if (c.commandTop[k] <= y1 && c.commandBottom[k] >= y0)
                DrawRows(c, c.queue[k], std::max(y0, int(c.commandTop[k])), std::min(y1, int(c.commandBottom[k])));
    }
}

}  // namespace softgl
