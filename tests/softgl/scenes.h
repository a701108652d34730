// The table of small probe scenes softgl is checked on: against Mesa, and against
// itself on any number of threads.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/gl.h"

namespace softgl_test {

struct Scene {
    std::string name;
    int width, height;
    std::function<void(TinyGLBase&, GLContext*)> draw;
    bool fadeQuad = false;  // Mesa's top row differs by its tie rule and is not compared
    int flatLevels = 2;     // how far a flat pixel may be from Mesa's
};

// By name: the test's name and a failure say which scene it is, the same in every build.
inline void PrintTo(const Scene& s, std::ostream* out) { *out << s.name; }

const std::vector<Scene>& Scenes();

// The scene drawn by `gl` on a fresh context, in the module's drawing state over a
// dark blue picture: its pixels, rows packed.
std::vector<uint32_t> Render(TinyGLBase& gl, const Scene& s);

}  // namespace softgl_test
