#!/usr/bin/env bash
# Takes the manual's screenshots of the real program, so they stay current:
# the demo gateway (corvaned with its memory backend, on loopback) and
# Corvane under Xvfb, driven with xdotool. Builds corvane and corvaned only.
#   BUILD                 build folder (default: build)
#   CORVANE_SHOT_ADDRESS  loopback address for the demo daemon (default:
#                         127.0.0.1); it needs port 9500 there, so run this
#                         in a network namespace of its own when another
#                         corvaned may be listening, e.g. unshare -n with lo up
#   CORVANE_SHOT_DIR      where the pictures go (default: doc/manual/images)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
address=${CORVANE_SHOT_ADDRESS:-127.0.0.1}
out=${CORVANE_SHOT_DIR:-doc/manual/images}
user=demo password=corvane
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "make-screenshots.sh: $tool is missing (bash scripts/install-deps.sh)" >&2; exit 1; }
done
cmake -S . -B "$BUILD" -G Ninja -DCORVANE_GUI=ON >/dev/null
ninja -C "$BUILD" corvane corvaned corvane-cli >/dev/null

work=$(mktemp -d)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# A display of its own: Xvfb picks a free number and writes it.
Xvfb -displayfd 3 -screen 0 1120x760x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for ((i = 0; i < 100; i++)); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=:$(head -1 "$work/display")

source scripts/demo-gateway.sh
demo_gateway_files "$work/gateway" "$user" "$password" "$BUILD/server/corvaned" "$address:9500"
demo_gateway_start "$work/gateway" "$BUILD/server/corvaned" "$address"
pids+=("$demo_daemon_pid")
# Another desk trusts the demo gateway's key already; Corvane's own profile
# starts empty, so that it asks about the key.
mkdir -p "$work/desk/corvane" "$work/config"
echo "$address:9500 $("$BUILD/server/corvaned" --users "$work/gateway/users" --fingerprint 2>/dev/null)" \
  > "$work/desk/corvane/known-gateways"
# Two changes from that desk, for the history.
XDG_CONFIG_HOME=$work/desk CORVANE_USER=$user CORVANE_PASSWORD=$password "$BUILD/cli/corvane-cli" policy "$address" output reject --yes -q
XDG_CONFIG_HOME=$work/desk CORVANE_USER=$user CORVANE_PASSWORD=$password "$BUILD/cli/corvane-cli" add "$address" input \
  --src 10.0.0.0/A --proto tcp --dst-service 22 --action accept -q

XDG_CONFIG_HOME=$work/config CORVANE_INSTANCE=corvane-shots-$$ "$BUILD/desktop/gui/corvane" 2>"$work/corvane.log" &
pids+=($!)

# The window with exactly this title, once it is shown (bounded wait).
window() {
  local id
  id=$(timeout 15 xdotool search --sync --onlyvisible --name "^$1\$" | head -1) ||
    { echo "make-screenshots.sh: no window \"$1\"" >&2; cat "$work/corvane.log" >&2; exit 1; }
  echo "$id"
}
# Without a window manager the keyboard goes where the focus is put.
focus() { xdotool windowfocus --sync "$1"; }
shot() {  # NAME WINDOW
  sleep 0.4  # let the window finish painting
  import -window "$2" "$out/$1.png"
  echo "$out/$1.png"
}
mkdir -p "$out"

w=$(window "Connect to")
focus "$w"
xdotool type --delay 30 "$address"
shot connect "$w"
xdotool key Return
# The message box asking about the key (the main window's title is longer).
w=$(window "Corvane")
shot trust "$w"
focus "$w"
xdotool key alt+y
w=$(window "Identification")
focus "$w"
xdotool type --delay 30 "$user"
xdotool key Tab
xdotool type --delay 30 "$password"
shot identity "$w"
xdotool key Return

main=$(window "Corvane - $address")
shot main "$main"

focus "$main"
xdotool key alt+a
w=$(window "Add a new exception rule")
shot rule-dialog "$w"
focus "$w"
xdotool key Escape

focus "$main"
xdotool key alt+m
w=$(window "Masquerading registers")
shot masquerading "$w"
focus "$w"
xdotool key Return

# View > Counters: the packets and bytes columns.
# Connection > History..., the latest revision selected.
focus "$main"
xdotool key alt
sleep 0.2
xdotool key Right Down
sleep 0.3
xdotool key s
w=$(window "History")
shot history "$w"
focus "$w"
xdotool key Escape

focus "$main"
xdotool key alt+v
sleep 0.3
xdotool key c
shot counters "$main"
focus "$main"
xdotool key alt+v
sleep 0.3
xdotool key c

# Connection > Test a packet..., and its answer.
focus "$main"
xdotool key alt+f
sleep 0.3
xdotool key Right
sleep 0.3
xdotool key t
w=$(window "Test a packet")
focus "$w"
xdotool type --delay 30 "10.0.0.5"
xdotool key Tab
xdotool type --delay 30 "1025"
xdotool key Tab
xdotool type --delay 30 "192.0.2.1"
xdotool key Tab
xdotool type --delay 30 "80"
shot test-packet "$w"
xdotool key Return
w=$(window "Corvane")
shot test-packet-answer "$w"
focus "$w"
xdotool key Return
