#!/usr/bin/env bash
# Installs what is missing, builds, starts corvaned on 127.0.0.1:9500 with a
# demo configuration (a demo user, a few rules per chain, a small
# masquerading table), then the Corvane desktop client. Quitting Corvane
# (File > Exit) stops both; so does Ctrl+C in this terminal.
#   CORVANE_DEMO_USER      demo user name (default: demo)
#   CORVANE_DEMO_PASSWORD  demo password (default: corvane)
#   CORVANE_DEMO_DIR       where the demo files live
#                          (default: ~/.local/state/corvane-demo)
# The demo gateway keeps what a client saves (its state.cvn) in that folder.
#   --reset   starts again from the demo firewall
#   --xvfb    runs Corvane on a virtual display of its own (Xvfb), for a
#             machine without a desktop
# Any other arguments go to Corvane.
set -euo pipefail
cd "$(dirname "$0")/.."
reset=0 xvfb=0 args=()
for a in "$@"; do
  case $a in
    --reset) reset=1 ;;
    --xvfb) xvfb=1 ;;
    *) args+=("$a") ;;
  esac
done
bash scripts/install-deps.sh
BUILD=${BUILD:-build}
cmake -S . -B "$BUILD" -G Ninja -DCORVANE_GUI=ON -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
ninja -C "$BUILD" corvaned corvane corvane-cli

user=${CORVANE_DEMO_USER:-demo}
password=${CORVANE_DEMO_PASSWORD:-corvane}
dir=${CORVANE_DEMO_DIR:-${XDG_STATE_HOME:-$HOME/.local/state}/corvane-demo}
mkdir -p "$dir"
if ((reset)); then
  rm -f "$dir/state.cvn" "$dir/state.nft"
  echo "run.sh: the demo gateway starts again from the demo firewall"
fi
daemon="$BUILD/server/corvaned"

source scripts/demo-gateway.sh
demo_gateway_files "$dir" "$user" "$password" "$daemon" 127.0.0.1:9500

xvfb_pid=
if ((xvfb)); then
  # The first display number nobody uses.
  n=50
  while [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$n"
  unset WAYLAND_DISPLAY
  for ((i = 0; i < 50; i++)); do [[ -e /tmp/.X11-unix/X$n ]] && break; sleep 0.1; done
  echo "run.sh: Corvane runs on the virtual display :$n (take a picture: import -display :$n -window root shot.png)"
fi

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  # Without a display the desktop client cannot start: serve the demo
  # firewall alone, for corvane-cli or a Corvane on another display.
  echo "run.sh: no display (DISPLAY is not set), so only corvaned starts; for the desktop client" >&2
  echo "  run this from a desktop session, or on a virtual display: bash scripts/run.sh --xvfb" >&2
  echo "corvaned demo on 127.0.0.1:9500 in the foreground; stop it with Ctrl+C." >&2
  echo "Try: CORVANE_PASSWORD=$password $BUILD/cli/corvane-cli --user $user list 127.0.0.1" >&2
  exec "$daemon" --config "$dir/corvaned.conf"
fi

demo_daemon_pid=
trap 'if [[ -n $demo_daemon_pid ]]; then kill "$demo_daemon_pid" 2>/dev/null; wait "$demo_daemon_pid" 2>/dev/null || true; fi
      if [[ -n $xvfb_pid ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi' EXIT INT TERM
demo_gateway_start "$dir" "$daemon" 127.0.0.1 || exit 1

echo "corvaned demo on 127.0.0.1:9500 (log: $dir/corvaned.log)"
echo "In Corvane's \"Connect to\" type 127.0.0.1, then user $user and password $password."
echo "Quit Corvane (File > Exit) to stop both, or press Ctrl+C here."
echo "The demo keeps what you save in $dir/state.cvn; bash scripts/run.sh --reset starts afresh."
"$BUILD/desktop/gui/corvane" "${args[@]}"
