// SIGTERM (how XScreenSaver ends a hack) and SIGINT end a run cleanly: the handler
// only sets a flag, which a command's loop checks between animation calls, so the
// instance is ended and the module closed as on any other way out.
#pragma once

void CatchStopSignals();
bool StopRequested();
