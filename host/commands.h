// The lumitrail program's commands; each returns the process's exit code.
#pragma once

int RunInfo(int argc, char** argv);
int RunRender(int argc, char** argv);
int RunReplay(int argc, char** argv);
int RunPrefs(int argc, char** argv);
