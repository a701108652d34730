#!/usr/bin/env bash
# The real mate-screensaver runs Lumitrail from an installed tree and ends it. The tree
# (a DESTDIR install or an extracted package, for the prefix /usr) is laid over /usr in
# a mount namespace of its own, since mate-screensaver lists only entries whose TryExec
# is there and runs only programs in its own or XScreenSaver's hack folders. On a
# virtual X server with a session bus of its own and dconf in a scratch home, the theme
# is chosen as its settings dialog does and the saver activated: the hack it starts must
# be the one of the entry, draw on the screen (two screenshots differ, many colours) and
# be gone within a second of --deactivate.
#   check_mate_screensaver.sh TREE
# Needs root for the namespace; without it or without mate-screensaver it says so and
# checks nothing.
set -euo pipefail
fail() { echo "check_mate_screensaver: $*" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
self=$here/$(basename "$0")

# Waits up to $1 tenths of a second for the command after it to succeed.
await() {
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do "$@" && return 0; sleep 0.1; done
  return 1
}

case ${1:-} in
--namespace)
  # $2: the tree, $3: the scratch folder.
  mount -t overlay overlay -o "lowerdir=$2/usr:/usr" /usr || fail "cannot lay $2/usr over /usr"
  # The bus and the services it starts talk on stderr; the check's own stderr is fd 3.
  exec "$here/../host/with_xvfb.sh" dbus-run-session -- "$self" --session "$3" 3>&2 2>>"$3/bus.log"
  ;;
--session)
  exec 2>&3 3>&-
  work=$2
  log=$work/mate-screensaver.log
  gsettings set org.mate.screensaver themes "['screensavers-lumitrail']"
  gsettings set org.mate.screensaver mode single
  gsettings set org.mate.screensaver lock-enabled false
  mate-screensaver --no-daemon --debug >"$log" 2>&1 &
  saver=$!
  trap 'kill "$saver" 2>/dev/null || true' EXIT
  await 100 mate-screensaver-command --query >/dev/null 2>&1 || fail "mate-screensaver did not start: $(tail -n 3 "$log")"
  mate-screensaver-command --activate >/dev/null
  hack() { pgrep -P "$saver" -x lumitrail; }
  await 50 hack >/dev/null || fail "no hack started: $(grep -m 3 -E 'theme|command|job' "$log")"
  args=$(tr '\0' ' ' <"/proc/$(hack)/cmdline")
  [ "$args" = "/usr/libexec/xscreensaver/lumitrail --root " ] || fail "the hack runs as: $args"
  drawing() {
    xwd -root -silent >"$work/a.xwd" && sleep 0.2 && xwd -root -silent >"$work/b.xwd" &&
      ! cmp -s "$work/a.xwd" "$work/b.xwd" &&
      [ "$(convert "$work/b.xwd" -format %k info:)" -gt 100 ]
  }
  await 50 drawing || fail "nothing drawn on the screen"
  convert "$work/b.xwd" "$work/screen.png"
  mate-screensaver-command --deactivate >/dev/null
  gone() { ! hack >/dev/null; }
  await 10 gone || fail "the hack still runs a second after --deactivate"
  echo "check_mate_screensaver: mate-screensaver ran the hack and ended it"
  ;;
*)
  tree=$(cd "$1" && pwd)
  for tool in mate-screensaver mate-screensaver-command dbus-run-session gsettings xwd convert unshare; do
    command -v "$tool" >/dev/null || { echo "check_mate_screensaver: skipped, $tool is not installed"; exit 0; }
  done
  [ "$(id -u)" = 0 ] || { echo "check_mate_screensaver: skipped, laying the tree over /usr needs root"; exit 0; }
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # dconf's service and the programs that read the settings find them in the same home.
  HOME=$work XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work NO_AT_BRIDGE=1 \
    unshare --mount --propagation private "$self" --namespace "$tree" "$work"
  ;;
esac
