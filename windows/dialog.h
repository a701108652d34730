// The screen saver's settings dialog, which Windows opens with /c (the file's Configure)
// and /c:HWND (over the settings panel), as the saver opens it with no argument: one
// control per preference item the module publishes, labelled in the user's language,
// and OK, Cancel and Defaults. OK saves what changed to the settings store, which /s
// reads.
#pragma once

#include <windows.h>

// Shows the dialog over `owner` (null, or a handle that is no window: on its own) until
// OK or Cancel; the exit status: 0, or 1 when the module could not be opened (said in a
// message box).
int RunSettingsDialog(HINSTANCE instance, HWND owner);
