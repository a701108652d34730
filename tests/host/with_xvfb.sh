#!/bin/sh
# Runs a command on a virtual X server of its own. Xvfb picks a free display itself
# (-displayfd), so runs side by side never race for one; it does not reset when the
# last client goes (-noreset), which would refuse the next test's connection; and it
# says it is ready the X way: a server started with SIGUSR1 ignored sends it to its parent.
# XVFB_ARGS adds to the server's arguments (such as "-extension MIT-SHM"); XVFB_UID runs
# the server as that user (root only: 77, a skip, for others), a server that cannot
# reach our shared memory.
set -eu
as=
if [ -n "${XVFB_UID:-}" ]; then
  [ "$(id -u)" = 0 ] || { echo "XVFB_UID needs root"; exit 77; }
  as="setpriv --reuid=$XVFB_UID --regid=$XVFB_UID --clear-groups"
fi
dir=$(mktemp -d)
server=
trap 'if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; fi; rm -rf "$dir"' EXIT
trap : USR1
(trap '' USR1; exec $as Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset ${XVFB_ARGS:-} 3>"$dir/display" 2>"$dir/log") &
server=$!
if [ -n "$as" ]; then
  # A server of another user cannot signal us; it writes its display once it is ready.
  tries=0
  while [ ! -s "$dir/display" ] && kill -0 "$server" 2>/dev/null && [ "$tries" -lt 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
else
  wait "$server" || true
fi
if [ ! -s "$dir/display" ]; then
  echo "Xvfb did not start: $(tail -n 1 "$dir/log")" >&2
  exit 1
fi
DISPLAY=:$(cat "$dir/display") "$@"
