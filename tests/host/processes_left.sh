#!/bin/sh
# Nothing the program starts outlives it. The hack and the full-screen window each run
# on an X server of their own without a session bus (no DBUS_SESSION_BUS_ADDRESS, no
# $XDG_RUNTIME_DIR/bus), with a mark in their environment that every process they
# start inherits; once the program has ended, while the server still runs, no process
# may carry the mark.
#   processes_left.sh LUMITRAIL
set -eu
if [ "$1" = --on-this-display ]; then
  shift
  mark=lumitrail-left-$$-$(date +%s%N)
  env -u DBUS_SESSION_BUS_ADDRESS -u XDG_RUNTIME_DIR LUMITRAIL_TEST_MARK="$mark" "$@" >/dev/null
  left=
  for environ in /proc/[0-9]*/environ; do
    if grep -qzx "LUMITRAIL_TEST_MARK=$mark" "$environ" 2>/dev/null; then
      pid=${environ#/proc/}
      pid=${pid%/environ}
      left="$left $pid:$(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
    fi
  done
  [ -z "$left" ] || { echo "$* left running:$left" >&2; exit 1; }
  exit 0
fi
status=0
for command in "--root --calls 20" "run --fullscreen --calls 20"; do
  # shellcheck disable=SC2086 # the command's words
  "$(dirname "$0")/with_xvfb.sh" "$0" --on-this-display "$1" $command || status=1
done
exit "$status"
