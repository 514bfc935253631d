# The demo gateway of run.sh and doc/make-screenshots.sh, to be sourced:
#   demo_gateway_files DIR USER PASSWORD DAEMON LISTEN [ALLOW]
#       writes the users, masquerading table, firewall state (only once, so
#       what a client saves survives the next run) and corvaned.conf into DIR
#   demo_gateway_start DIR DAEMON ADDRESS
#       starts corvaned with that configuration (memory backend) in the
#       background, sets demo_daemon_pid, and waits (bounded) until it listens

demo_gateway_files() {
  local dir=$1 user=$2 password=$3 daemon=$4 listen=$5 allow=${6:-127.0.0.0/8}
  mkdir -p "$dir"
  printf '%s\n' "$password" | "$daemon" --users "$dir/users" --add-user "$user" 2>/dev/null
  cat > "$dir/masq" <<'MASQ'
# PROTOCOL SOURCE:PORT DESTINATION:PORT MASQPORT
tcp 10.0.0.5:1025 192.0.2.1:80 61000
tcp 10.0.0.7:40312 198.51.100.20:443 61001
udp 10.0.0.5:5353 192.0.2.53:53 61002
icmp 10.0.0.9:0 203.0.113.1:0 61003
all 10.0.0.12:0 203.0.113.250:0 61004
MASQ
  if [[ ! -s "$dir/state.cvn" ]]; then
    {
      _demo_bytes 2; printf CV; _demo_bytes 4; printf demo
      # forward: convert the inside network, block the rest; the second rule
      # never takes effect (the first takes its packets) and is drawn grey
      _demo_u16 0x0000; _demo_u32 4
      _demo_rule 10.0.0.0 255.0.0.0 0.0.0.0 0.0.0.0 $((0x0204 | 1)) 0 80
      _demo_rule 10.1.0.0 255.255.0.0 0.0.0.0 0.0.0.0 $((0x0100 | 1)) 0 80
      _demo_rule 10.0.0.0 255.0.0.0 0.0.0.0 0.0.0.0 $((0x0204 | 2)) 0 53
      _demo_rule 10.0.0.0 255.0.0.0 0.0.0.0 0.0.0.0 $((0x0204 | 1)) 1024-65535 443
      # output: accept
      _demo_u16 0x0004; _demo_u32 1
      _demo_rule 0.0.0.0 0.0.0.0 0.0.0.0 0.0.0.0 0x0004 0 0
      # input: ssh and the Corvane port from inside, reject telnet
      _demo_u16 0x0004; _demo_u32 3
      _demo_rule 10.0.0.0 255.0.0.0 0.0.0.0 0.0.0.0 $((0x0004 | 1)) 0 22
      _demo_rule 10.0.0.0 255.0.0.0 0.0.0.0 0.0.0.0 $((0x0004 | 1)) 0 9500
      _demo_rule 0.0.0.0 0.0.0.0 0.0.0.0 0.0.0.0 $((0x0100 | 1)) 0 23
    } > "$dir/state.cvn"
  fi
  cat > "$dir/corvaned.conf" <<CONF
backend = memory
listen = $listen
users = $dir/users
allow = $allow
state = $dir/state.cvn
masq = $dir/masq
CONF
  # As root without the package's user, the network half becomes nobody.
  if [ "$(id -u)" = 0 ] && ! getent passwd corvaned >/dev/null; then
    echo "user = nobody" >> "$dir/corvaned.conf"
  fi
}

demo_gateway_start() {
  local dir=$1 daemon=$2 address=$3 i
  "$daemon" --config "$dir/corvaned.conf" 2>"$dir/corvaned.log" &
  demo_daemon_pid=$!
  # Ready once it says it listens: a probe connection would show in its log
  # as a client that never logs in.
  for ((i = 0; i < 100; i++)); do
    if grep -qF "listening on $address:9500" "$dir/corvaned.log" 2>/dev/null; then return 0; fi
    if ! kill -0 "$demo_daemon_pid" 2>/dev/null; then
      echo "corvaned did not start:" >&2
      cat "$dir/corvaned.log" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "corvaned does not listen on $address:9500" >&2
  return 1
}

# The document layout, little-endian.
_demo_bytes() { local b; for b in "$@"; do printf "\\x$(printf %02x "$b")"; done; }
_demo_u16() { _demo_bytes $(($1 & 255)) $(($1 >> 8)); }
_demo_u32() { _demo_u16 $(($1 & 65535)); _demo_u16 $(($1 >> 16)); }
# _demo_rule SRC SRCMASK DST DSTMASK FLAGS SRCPORT DSTPORT
# (a port 0: all ports; LOW-HIGH: a range)
_demo_rule() {
  local src=(${1//./ }) smask=(${2//./ }) dst=(${3//./ }) dmask=(${4//./ }) flags=$5
  _demo_bytes "${src[@]}"; _demo_bytes "${dst[@]}"; _demo_bytes "${smask[@]}"; _demo_bytes "${dmask[@]}"
  local ports=() s=0 d=0
  if [[ $6 == *-* ]]; then ports+=("${6%-*}" "${6#*-}"); s=2; flags=$((flags | 0x0008))
  elif (($6)); then ports+=("$6"); s=1; fi
  if [[ $7 == *-* ]]; then ports+=("${7%-*}" "${7#*-}"); d=2; flags=$((flags | 0x0010))
  elif (($7)); then ports+=("$7"); d=1; fi
  _demo_u16 "$flags"
  _demo_u16 $s; _demo_u16 $d
  local i; for ((i = 0; i < 10; i++)); do _demo_u16 "${ports[i]:-0}"; done
  _demo_u32 0; _demo_u32 0; _demo_bytes 255 0
}
