// host/program/: the lumitrail program: main and the commands it runs (this file), the
// info and prefs commands, and the stop signals that end every command (stop_signal.h).
// It uses host/command_line/, host/core/ and platform/; the other commands live in
// host/outputs/ and host/display/, which build on it.
//
// The lumitrail program's commands; each takes its own argv (argv[0] the command's
// name) and returns the process's exit code.
#pragma once

#include "platform/gl.h"

int RunInfo(int argc, char** argv);
int RunRender(int argc, char** argv);
int RunReplay(int argc, char** argv);
// The replay command through another GL library (the Mesa comparison tool).
int RunReplayThrough(TinyGLBase& gl, int argc, char** argv);
int RunPrefs(int argc, char** argv);
int RunWindow(int argc, char** argv);
int RunXScreenSaverXml(int argc, char** argv);
