// SIGTERM (how XScreenSaver ends a hack), SIGINT and SIGHUP end a run cleanly: the
// handler only sets a flag, which a command's loops check between animation calls and
// while they wait for a file or a process, so the instance is ended and the module
// closed as on any other way out. The handler does not restart interrupted calls, so a
// blocked write or open returns at once with EINTR, and it makes the descriptors given
// to StopEndsWaitsOn non-blocking, so that the writes after it fail at once too.
//
// After its clean-up the process ends by the signal itself (EndByStopSignal), so that
// its parent sees what happened: a shell's loop stops on a child killed by SIGINT, and
// XScreenSaver counts a hack killed by SIGTERM as a normal end. A signal ignored when
// the program started (nohup, a background job of a shell) stays ignored.
#pragma once

#include <csignal>

void CatchStopSignals();
// The signals caught, for a thread that leaves them to the main thread.
void StopSignalSet(sigset_t* signals);
bool StopRequested();
// The signal that asked for the stop, 0 when none did.
int StopSignal();
// A descriptor of a file only this process writes (never a shared standard stream),
// until StopForgets it. A few are kept; more are ignored.
void StopEndsWaitsOn(int fd);
void StopForgets(int fd);
// Ends the process by the stop signal that came, with its default action; nothing
// when none came.
void EndByStopSignal();
