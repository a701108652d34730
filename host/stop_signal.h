// SIGTERM (how XScreenSaver ends a hack), SIGINT and SIGHUP end a run cleanly: the
// handler only sets a flag, which a command's loops check between animation calls and
// while they wait for a file or a process, so the instance is ended and the module
// closed as on any other way out. The handler does not restart interrupted calls, so a
// blocked write or open returns at once with EINTR.
#pragma once

void CatchStopSignals();
bool StopRequested();
// The signal that asked for the stop, 0 when none did.
int StopSignal();
