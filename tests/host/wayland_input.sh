#!/usr/bin/env bash
# The full-screen saver under a Wayland compositor (run by with_weston.sh --size
# 1920x1080) ends on input and on nothing else. Without input `run --fullscreen
# --seconds 5` runs its five seconds: the compositor's own leave and enter as the
# window goes full screen, which put the pointer pixels away in the window, are no
# move. A key and a move of the pointer, sent by a client of the X server weston takes
# its input from, end it within BOUND ms, 100 unless given (the quickest of up to three
# tries: a busy machine slows some), and a move of a pixel does not.
#   wayland_input.sh LUMITRAIL [BOUND]
set -euo pipefail
program=$1
bound=${2:-100}
fail() { echo "wayland_input: $*" >&2; exit 1; }
now() { date +%s%N; }
xdo() { DISPLAY=$WESTON_HOST_DISPLAY xdotool "$@"; }
command -v xdotool >/dev/null || { echo "wayland_input: skipped, xdotool is not installed"; exit 77; }
# The pointer inside the compositor's window, where its input goes.
xdo mousemove 960 540

# Waits at most $2 ms from the time $3 (ns) for process $1 to end: the milliseconds it
# took in $waited, its exit status in $status.
await_end() {
  while kill -0 "$1" 2>/dev/null && [ $(($(now) - $3)) -lt $(($2 * 1000000)) ]; do sleep 0.005; done
  waited=$((($(now) - $3) / 1000000))
  if kill -0 "$1" 2>/dev/null; then kill "$1"; fi
  status=0
  wait "$1" || status=$?
}

# SDL logs the window's events on stderr: input goes out once the compositor has given
# the window the keyboard and the pointer, as it does to a saver that comes up while
# the user is away.
events=$(mktemp)
trap 'rm -f "$events"' EXIT
focused() { grep -q FOCUS_GAINED "$events" && grep -q WINDOWEVENT_ENTER "$events"; }

start=$(now)
"$program" run --fullscreen --seconds 5 || fail "run --fullscreen --seconds 5 failed"
ran=$((($(now) - start) / 1000000))
[ "$ran" -ge 4900 ] || fail "run --fullscreen --seconds 5 ended by itself after $ran ms"

for input in "key a" "mousemove_relative 20 20" "mousemove_relative 1 0"; do
  best=
  for _ in 1 2 3; do
    SDL_EVENT_LOGGING=1 "$program" run --fullscreen --seconds 20 2>"$events" &
    pid=$!
    for _ in $(seq 200); do
      kill -0 "$pid" 2>/dev/null || fail "run --fullscreen ended by itself before any input"
      focused && break
      sleep 0.05
    done
    focused || { kill "$pid"; fail "the window got no keyboard or pointer: $(tail -n 3 "$events")"; }
    sent=$(now)
    # shellcheck disable=SC2086 # the input's words
    xdo $input
    if [ "$input" = "mousemove_relative 1 0" ]; then
      # A hand resting on the mouse: still running half a second later.
      sleep 0.5
      kill -0 "$pid" 2>/dev/null || fail "a move of one pixel ended it"
      kill "$pid"
      wait "$pid" || true
      continue 2
    fi
    await_end "$pid" 2000 "$sent"
    [ "$waited" -ge 2000 ] || [ "$status" = 0 ] || fail "$input: exit status $status"
    if [ -z "$best" ] || [ "$waited" -lt "$best" ]; then best=$waited; fi
    [ "$best" -ge "$bound" ] || break
  done
  echo "wayland_input: $input ended it after $best ms"
  [ "$best" -lt "$bound" ] || fail "$input: ended after $best ms"
done
