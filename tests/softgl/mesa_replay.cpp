// mesa_replay FILE.trace --out FILE.png [--at N]: `lumitrail replay` drawn by Mesa's
// off-screen OpenGL instead of softgl, to compare the two on the same calls.
#include "host/program/commands.h"
#include "softgl/mesa.h"

int main(int argc, char** argv) {
    softgl::MesaGL mesa;
    return RunReplayThrough(mesa, argc, argv);
}
