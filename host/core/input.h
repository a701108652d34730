// Input that ends a screen saver, on every system: a key, a button, the wheel, a touch,
// or the pointer moved further than a hand resting on the mouse moves it from where it
// was first seen.
#pragma once

constexpr int kPointerJitter = 2;  // pixels of movement, across or down, that do not count
