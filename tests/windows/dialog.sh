#!/usr/bin/env bash
# The settings dialog under wine on an X server of its own (tests/host/with_xvfb.sh runs
# this), driven by keyboard as a person would: it shows every item with the module's
# colour swatches, OK saves what changed to the settings store, the next dialog and the
# next /s read it back, it is modal to the window of /c:HWND, Escape and Defaults do
# what they say, and a store it cannot read is said in a message box and left as it is.
# Screenshots (English and German) are left in build-windows/test-output/dialog/.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tests/windows/wine.sh
work=build-windows/test-output/dialog
scr=build-windows/Lumitrail.scr
linux=${LUMITRAIL_LINUX:-build/lumitrail}
rm -rf "$work" && mkdir -p "$work"
wine_session
store=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Lumitrail
rm -rf "$store"
trap 'rm -rf "$store"; wine_stop' EXIT

# The background colours as the module publishes them: each swatch's middle pixel.
XDG_CONFIG_HOME=$PWD/$work "$linux" prefs --json >"$work/prefs.json"
read -r -a colours < <(python3 - "$work/prefs.json" <<'PY'
import json, sys
items = json.load(open(sys.argv[1]))["items"]
background = next(i for i in items if i["label"].startswith("Background"))
print(" ".join(c["swatch"]["pixels"][5 * c["swatch"]["width"] + 8][2:] for c in background["choices"]))
PY
)
last_colour=${colours[${#colours[@]} - 1]}

# The visible windows named Lumitrail (the dialog, a message box), one id a line.
windows() { xdotool search --onlyvisible --name '^Lumitrail$' 2>/dev/null || true; }
# Waits up to 10 s for them to be there and other than $1; false when they did not come.
windows_other_than() {
  for _ in $(seq 100); do
    local now
    now=$(windows)
    [[ -n $now && $now != "$1" ]] && return 0
    sleep 0.1
  done
  return 1
}
# shot NAME [WINDOW]: a screenshot of the screen, or of one window. A window opened over
# another one is black in a screenshot of the screen, though it is drawn.
shot() {
  local where=(-root)
  [[ -z ${2:-} ]] || where=(-id "$2")
  sleep 1  # drawn
  xwd "${where[@]}" -silent >"$work/$1.xwd"
  tests/windows/xwd.py png "$work/$1.xwd" "$work/$1.png"
}
# start NAME LANGUAGE ARGUMENT: the saver with ARGUMENT (none when empty) for a user of
# that language, and a screenshot of the window it opens; its process is $opened.
start() {
  local name=$1 language=$2 argument=$3
  env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG="$language" wine "$scr" ${argument:+"$argument"} </dev/null \
    >"$work/$name.out" 2>"$work/$name.err" &
  opened=$!
  windows_other_than "" || fail "$name: no window"
  shot "$name"
}
# key KEY: a key, and a wait for the windows it changes (opens or closes); the one it
# opened is $newest.
key() {
  local before
  before=$(windows)
  xdotool key "$1"
  windows_other_than "$before" || fail "the key $1 changed no window"
  newest=$(comm -13 <(sort <<<"$before") <(windows | sort) | tail -n 1)
  sleep 0.3  # for the keyboard focus to reach the window that is left
}
# finish NAME KEYS...: types the keys and checks that the saver then ends with status 0.
finish() {
  local name=$1
  shift
  xdotool key --delay 50 "$@"
  if ! ended "$opened"; then
    fail "$name: still running after the keys $*"
    kill "$opened" 2>/dev/null || true
  fi
  local status=0
  wait "$opened" || status=$?
  [[ $status == 0 ]] || fail "$name ended with status $status"
}
run() {
  start "$1" "$2" "$3"
  finish "$1" "${@:4}"
}
setting() { grep -E "^$1 = " "$store/settings" 2>/dev/null | tr -d '\r' | sed 's/.* = //'; }
expect() {
  local got
  got=$(setting "$1" || true)
  [[ $got == "$2" ]] || fail "$3: $1 is '$got' in the store, not '$2'"
}

# The first dialog: the particles' trackbar down to its least (Home), three Tabs to the
# colours and the last one (End), Enter for OK.
run english en_US.UTF-8 /c Home Tab Tab Tab End Return
missing=$(tests/windows/xwd.py has "$work/english.xwd" "${colours[@]}") ||
  fail "the dialog shows no swatch of these colours: $missing"
expect particles 1 "OK"
expect background Maroon "OK"

# The next /s draws on that background, with one train on it.
wine "$scr" /s </dev/null >"$work/saver.out" 2>"$work/saver.err" &
saver=$!
windows_other_than "" || fail "/s: no window"
shot saver
xdotool key space
ended "$saver" || { fail "/s did not end on a key"; kill "$saver" 2>/dev/null || true; }
wait "$saver" || fail "/s ended with status $?"
common=$(tests/windows/xwd.py common "$work/saver.xwd")
[[ $common == "$last_colour" ]] || fail "/s is mostly $common, not the saved background $last_colour"

# In German, reading back what was saved: one more particle than the 1 saved.
run german de_DE.UTF-8 /c:0 Right Return
expect particles 2 "the dialog read back"
expect background Maroon "a value left alone"

# Over a window given as /c:HWND, as the settings panel opens it: the dialog is owned by
# it and keeps it disabled until it ends.
wine build-windows/settings_owner.exe "$scr" </dev/null >"$work/owner.out" 2>"$work/owner.err" &
owner=$!
for _ in $(seq 100); do
  grep -q "the dialog is open" "$work/owner.out" && break
  sleep 0.1
done
sleep 0.3  # for the keyboard focus to reach the dialog
xdotool key Escape
ended "$owner" || { fail "settings_owner did not end"; kill "$owner" 2>/dev/null || true; }
status=0
wait "$owner" || status=$?
grep -q '^settings owner: passed' "$work/owner.out" ||
  fail "the dialog over a window (status $status): $(grep FAILED "$work/owner.out")"

# Escape changes nothing; Defaults (Alt+D) and OK save the defaults of what had values.
cp "$store/settings" "$work/before-escape"
run escape en_US.UTF-8 "" End Escape
cmp -s "$store/settings" "$work/before-escape" || fail "Escape changed the store"
run defaults en_US.UTF-8 /c alt+d Return
expect particles 50 "Defaults"
expect background Black "Defaults"

# A store it cannot read (a line longer than any it takes): a message box, then the
# dialog with the defaults, a change refused by OK with another message, the file as it
# was.
python3 -c 'print("# " + "x" * 5000)' >"$store/settings"
cp "$store/settings" "$work/unreadable"
start unreadable en_US.UTF-8 /c
key Return
xdotool key End
key Return
shot unreadable-save "$newest"
key Return
finish unreadable Escape
cmp -s "$store/settings" "$work/unreadable" || fail "the unreadable store was written over"

[[ $failed == 0 ]] || exit 1
echo "the settings dialog: every swatch shown, a keyboard change saved and used by /s (background $common), read back in German, modal to a /c:HWND window, Escape, Defaults and an unreadable store as they should be"
