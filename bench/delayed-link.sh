# A delayed link for the benchmarks, to be sourced (as root): two network
# namespaces of their own, the client's and the far one, joined by a vde hub
# whose wirefilter delays each direction by half the round trip. Everything
# it creates is removed again by delayed_link_close, however the script ends;
# the machine's own network is not touched.
#
#   delayed_link_open NAME RTT_MS    namespaces NAME-c-PID and NAME-d-PID;
#                                    the client is 10.213.0.1/24
#   delayed_link_add_far ADDRESS...  addresses of the far side (10.213.0.x),
#                                    known to the client without ARP
#   delayed_link_check ADDRESS       until the link carries packets; prints the ping
#   link_pids+=(PID)                 processes delayed_link_close ends, by id
#
# It sets link_client and link_far (the namespaces) and link_work (a folder
# removed at the end). The caller traps: trap delayed_link_close EXIT.

link_pids=()     # processes to end, by id
link_groups=()   # process groups to end (the wirefilter and the sleep feeding it)
link_client="" link_far="" link_work=""

# Alive and not merely waiting to be reaped.
_link_running() { [[ -r /proc/$1/stat ]] && ! grep -q ') Z ' "/proc/$1/stat"; }

delayed_link_close() {
  set +e
  local g p switch=""
  for g in "${link_groups[@]}"; do kill -- "-$g" 2>/dev/null; done
  for p in "${link_pids[@]}"; do kill "$p" 2>/dev/null; done
  [[ -n $link_work && -s $link_work/switch.pid ]] && switch=$(cat "$link_work/switch.pid") &&
    kill "$switch" 2>/dev/null
  for p in "${link_pids[@]}"; do wait "$p" 2>/dev/null; done
  # The switch, the filter and processes started through `ip netns exec`
  # in the background may not be our children: wait until they are gone.
  for _ in $(seq 100); do
    local alive=0
    [[ -n $switch ]] && _link_running "$switch" && alive=1
    for g in "${link_groups[@]}"; do _link_running "$g" && alive=1; done
    for p in "${link_pids[@]}"; do _link_running "$p" && alive=1; done
    ((alive)) || break
    sleep 0.05
  done
  [[ -n $link_client ]] && ip netns del "$link_client" 2>/dev/null
  [[ -n $link_far ]] && ip netns del "$link_far" 2>/dev/null
  [[ -n $link_work ]] && rm -rf "$link_work"
}

delayed_link_open() {
  local name=$1 rtt=$2 tool
  for tool in ip vde_switch wirefilter setsid; do
    command -v "$tool" >/dev/null || { echo "$name: $tool is missing (scripts/install-deps.sh)" >&2; return 2; }
  done
  link_client=$name-c-$$
  link_far=$name-d-$$
  link_work=$(mktemp -d "/tmp/$name.XXXXXX")
  ip netns add "$link_client"
  ip netns add "$link_far"
  ip -n "$link_client" link set lo up
  ip -n "$link_far" link set lo up
  # The hub and the far tap in the far namespace; the client's tap reaches
  # the hub through the wirefilter, which delays both directions.
  ip netns exec "$link_far" vde_switch --daemon --hub --tap wand0 --sock "$link_work/switch" \
    --pidfile "$link_work/switch.pid" </dev/null >"$link_work/switch.log" 2>&1
  ip netns exec "$link_client" setsid -f sh -c \
    "echo \$\$ >'$link_work/filter.pgid'; sleep infinity | wirefilter -v '$link_work/switch:tap://wanc0' -d $((rtt / 2))" \
    </dev/null >"$link_work/filter.log" 2>&1
  for _ in $(seq 100); do
    [[ -s $link_work/filter.pgid ]] && ip -n "$link_client" link show wanc0 >/dev/null 2>&1 && break
    sleep 0.05
  done
  link_groups+=("$(cat "$link_work/filter.pgid")")
  ip -n "$link_client" addr add 10.213.0.1/24 dev wanc0
  ip -n "$link_client" link set wanc0 up
  ip -n "$link_far" link set wand0 up
}

delayed_link_add_far() {
  local address mac
  mac=$(ip -n "$link_far" -br link show wand0 | awk '{ print $3 }')
  for address in "$@"; do
    ip -n "$link_far" addr add "$address/24" dev wand0
    # Many addresses behind one tap: no ARP round trip over the delayed link.
    ip -n "$link_client" neigh replace "$address" lladdr "$mac" dev wanc0 nud permanent
  done
}

delayed_link_check() {
  ip netns exec "$link_client" ping -c 1 -W 2 "$1" >/dev/null ||
    ip netns exec "$link_client" ping -c 1 -W 2 "$1" >/dev/null ||
    { echo "the delayed link carries nothing" >&2; cat "$link_work"/*.log >&2; return 1; }
  echo "ping over the link: $(ip netns exec "$link_client" ping -c 3 -i 0.2 "$1" | tail -1)"
}
