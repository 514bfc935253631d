#!/usr/bin/env bash
# Installs what is missing, builds, starts corvaned on 127.0.0.1:9500 with a
# demo configuration (a demo user, a few rules per chain, a small
# masquerading table), then the Corvane desktop client. Quitting Corvane
# (File > Exit) stops both; so does Ctrl+C in this terminal.
#   CORVANE_DEMO_USER      demo user name (default: demo)
#   CORVANE_DEMO_PASSWORD  demo password (default: corvane)
#   CORVANE_DEMO_DIR       where the demo files live
#                          (default: ~/.local/state/corvane-demo)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
BUILD=${BUILD:-build}
cmake -S . -B "$BUILD" -G Ninja -DCORVANE_GUI=ON -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
ninja -C "$BUILD" corvaned corvane corvane-cli

user=${CORVANE_DEMO_USER:-demo}
password=${CORVANE_DEMO_PASSWORD:-corvane}
dir=${CORVANE_DEMO_DIR:-${XDG_STATE_HOME:-$HOME/.local/state}/corvane-demo}
mkdir -p "$dir"
daemon="$BUILD/server/corvaned"

printf '%s\n' "$password" | "$daemon" --users "$dir/users" --add-user "$user" 2>/dev/null

cat > "$dir/masq" <<'MASQ'
# PROTOCOL SOURCE:PORT DESTINATION:PORT MASQPORT
tcp 10.0.0.5:1025 192.0.2.1:80 61000
tcp 10.0.0.7:40312 198.51.100.20:443 61001
udp 10.0.0.5:5353 192.0.2.53:53 61002
icmp 10.0.0.9:0 203.0.113.1:0 61003
MASQ

# The demo firewall, in the document layout the daemon restores at start;
# written only once, so what a client saves survives the next run.
bytes() { local b; for b in "$@"; do printf "\\x$(printf %02x "$b")"; done; }
u16() { bytes $(($1 & 255)) $(($1 >> 8)); }
u32() { u16 $(($1 & 65535)); u16 $(($1 >> 16)); }
# rule SRC SRCMASK DST DSTMASK FLAGS SRCPORT DSTPORT (0: all ports)
rule() {
  local src=(${1//./ }) smask=(${2//./ }) dst=(${3//./ }) dmask=(${4//./ })
  bytes "${src[@]}"; bytes "${dst[@]}"; bytes "${smask[@]}"; bytes "${dmask[@]}"
  u16 "$5"
  local ports=() s=0 d=0
  if (($6)); then ports+=("$6"); s=1; fi
  if (($7)); then ports+=("$7"); d=1; fi
  u16 $s; u16 $d
  local i; for ((i = 0; i < 10; i++)); do u16 "${ports[i]:-0}"; done
  u32 0; u32 0; bytes 255 0
}
if [[ ! -s "$dir/state.cvn" ]]; then
  {
    bytes 2; printf CV; bytes 4; printf demo
    # forward: convert the inside network, block the rest
    u16 0x0000; u32 2
    rule 10.0.0.0 255.0.0.0 0.0.0.0 0.0.0.0 $((0x0204 | 1)) 0 80
    rule 10.0.0.0 255.0.0.0 0.0.0.0 0.0.0.0 $((0x0204 | 2)) 0 53
    # output: accept
    u16 0x0004; u32 1
    rule 0.0.0.0 0.0.0.0 0.0.0.0 0.0.0.0 0x0004 0 0
    # input: ssh and the Corvane port from inside, reject telnet
    u16 0x0004; u32 3
    rule 10.0.0.0 255.0.0.0 0.0.0.0 0.0.0.0 $((0x0004 | 1)) 0 22
    rule 10.0.0.0 255.0.0.0 0.0.0.0 0.0.0.0 $((0x0004 | 1)) 0 9500
    rule 0.0.0.0 0.0.0.0 0.0.0.0 0.0.0.0 $((0x0100 | 1)) 0 23
  } > "$dir/state.cvn"
fi

cat > "$dir/corvaned.conf" <<CONF
listen = 127.0.0.1:9500
users = $dir/users
allow = 127.0.0.0/8
state = $dir/state.cvn
masq = $dir/masq
CONF

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  # Without a display the desktop client cannot start: serve the demo
  # firewall alone, for corvane-cli or a Corvane on another display.
  echo "run.sh: no display (DISPLAY is not set), so only corvaned starts; for the desktop client" >&2
  echo "  run this from a desktop session, or under Xvfb: Xvfb :5 & DISPLAY=:5 bash scripts/run.sh" >&2
  echo "corvaned demo on 127.0.0.1:9500 in the foreground; stop it with Ctrl+C." >&2
  echo "Try: CORVANE_PASSWORD=$password $BUILD/cli/corvane-cli --user $user list 127.0.0.1" >&2
  exec "$daemon" --config "$dir/corvaned.conf"
fi

"$daemon" --config "$dir/corvaned.conf" 2>"$dir/corvaned.log" &
daemon_pid=$!
trap 'kill "$daemon_pid" 2>/dev/null; wait "$daemon_pid" 2>/dev/null || true' EXIT INT TERM
# Wait (bounded) until the daemon accepts connections.
for ((i = 0; i < 100; i++)); do
  if (exec 3<>/dev/tcp/127.0.0.1/9500) 2>/dev/null; then break; fi
  if ! kill -0 "$daemon_pid" 2>/dev/null; then
    echo "run.sh: corvaned did not start:" >&2
    cat "$dir/corvaned.log" >&2
    exit 1
  fi
  sleep 0.1
done

echo "corvaned demo on 127.0.0.1:9500 (log: $dir/corvaned.log)"
echo "In Corvane's \"Connect to\" type 127.0.0.1, then user $user and password $password."
echo "Quit Corvane (File > Exit) to stop both, or press Ctrl+C here."
"$BUILD/app/corvane" "$@"
