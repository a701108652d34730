# Sourced by the Windows tests: a wine prefix of our own, set up against the ways wine
# misleads a test run where no one watches it.
#   - Without a window manager every hide or destroy of a window waits 2 s: the X11
#     driver is told not to leave windows to one (Managed=N).
#   - A crash opens a dialog and hangs, or with the dialog off exits with 0: the
#     debugger called on a crash is one that does not exist, so a crash exits non-zero.
#     Callers also fail a run whose closing line is missing.
#   - wine's helper processes inherit standard output and error, so a pipe or $(...)
#     around wine waits until they are gone: wine's output goes to files, and a
#     persistent wineserver started with its output to /dev/null serves every run until
#     wine_stop ends it.
#   - The narrow C runtime goes through the ANSI code page: the programs take their
#     paths from the wide command line and open them wide, and wine_run passes them as
#     they are (UTF-8 here, UTF-16 there).
# WINEPREFIX defaults to build-windows/wine; the prefix is made once and kept.
export WINEPREFIX=${WINEPREFIX:-$PWD/build-windows/wine}
export WINEARCH=win64
export WINEDEBUG=-all
# No offer to install Mono or Gecko: that is a dialog no one answers.
export WINEDLLOVERRIDES="mscoree,mshtml="
wine_log=${WINEPREFIX%/}.log

# False when the server or the prefix could not be made (wine's messages are in
# $wine_log).
wine_start() {
  local aedebug='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
  mkdir -p "$WINEPREFIX" && wineserver -p >/dev/null 2>&1 || return 1
  [[ -f $WINEPREFIX/.lumitrail-ready ]] && return 0
  wineboot -i &&
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f &&
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f &&
    wine reg add "$aedebug" /v Debugger /t REG_SZ /d 'C:\no-such-debugger.exe %ld %ld' /f &&
    wine reg add "$aedebug" /v Auto /t REG_SZ /d 1 /f &&
    touch "$WINEPREFIX/.lumitrail-ready"
} </dev/null >>"$wine_log" 2>&1

wine_stop() { wineserver -k </dev/null >/dev/null 2>&1 || true; }

# The server for the rest of the calling script, ended when it exits; the script ends
# when wine cannot start. A server left by another script goes first: a server keeps
# the X display it started with, and each script may have a display of its own.
wine_session() {
  wine_stop
  trap wine_stop EXIT
  wine_start || { echo "wine did not start; its messages are in $wine_log"; exit 1; }
}

# A failed check, counted in $failed, so a script reports every one before it fails.
failed=0
fail() {
  echo "FAILED: $*"
  failed=$((failed + 1))
}

# wine_run OUT ERR PROGRAM ARGS...: the program's standard output and error into files,
# its exit status as the function's.
wine_run() {
  local out=$1 err=$2
  shift 2
  wine "$@" </dev/null >"$out" 2>"$err"
}

# Milliseconds of the monotonic clock.
ms() { echo $(($(date +%s%N) / 1000000)); }

# Waits up to 10 s for a process to end; false when it is still running.
ended() {
  for _ in $(seq 2000); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.005
  done
  return 1
}

# The size of the saver's window as xdotool gives it ("WIDTH=... HEIGHT=... ").
saver_size() {
  xdotool search --name '^Lumitrail$' getwindowgeometry --shell | grep -E '^(WIDTH|HEIGHT)=' | tr '\n' ' '
}
