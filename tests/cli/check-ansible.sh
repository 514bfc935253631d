#!/usr/bin/env bash
# The Ansible module against real daemons, with Debian's ansible-core, in a
# network namespace of its own: two demo gateways (memory backend), one with
# the kernel backend and one address where nothing listens. The first run
# changes both gateways, the second changes nothing, check mode changes
# nothing and shows the difference, and the gateway that does not answer
# fails its host alone; then the same with chains given inline, a rule the
# module refuses, and a kernel gateway that undoes a change cutting the
# controller off.
# usage: check-ansible.sh CORVANE_CLI CORVANED SOURCE_DIR
set -uo pipefail
cli=$1 daemon=$2 src=$3
if [[ ${4:-} != --inside ]]; then
  exec unshare -n bash -c 'ip link set lo up && exec bash "$0" "$@" --inside' "$0" "$@"
fi
command -v ansible-playbook >/dev/null || { echo "FAIL: ansible-playbook is not installed"; exit 1; }
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; rm -rf "$work"' EXIT
source "$src/scripts/demo-gateway.sh"
for n in 1 2 3; do
  demo_gateway_files "$work/gw$n" demo corvane "$daemon" 127.0.0.$n:9500
  if ((n == 3)); then
    # The kernel's firewall of this namespace, a change on probation for 2 s.
    sed -i 's/^backend = memory/backend = kernel/' "$work/gw$n/corvaned.conf"
    printf 'runtime-dir = %s\nconfirm-seconds = 2\n' "$work/gw$n" >> "$work/gw$n/corvaned.conf"
  fi
  demo_gateway_start "$work/gw$n" "$daemon" 127.0.0.$n || exit 1
  pids+=("$demo_daemon_pid")
done
export CORVANE_USER=demo CORVANE_PASSWORD=corvane
# The memory gateways' keys are trusted already, as after a first
# connection; the kernel one's is not yet.
export XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_CONFIG_HOME/corvane"
for n in 1 2; do
  echo "127.0.0.$n:9500 $("$daemon" --users "$work/gw$n/users" --fingerprint 2>/dev/null)"
done > "$XDG_CONFIG_HOME/corvane/known-gateways"
# The document: gateway 1's firewall with one rule more.
"$cli" add 127.0.0.1 input --src 10.9.0.0/B --proto tcp --dst-service ssh --action accept --quiet &&
  "$cli" pull 127.0.0.1 "$work/edge.cvn" >/dev/null &&
  "$cli" delete 127.0.0.1 input 4 --quiet || { echo "FAIL: making the document"; exit 1; }
cat > "$work/inventory" <<INV
[edge]
127.0.0.1
127.0.0.2
INV
cat > "$work/play.yml" <<PLAY
- hosts: edge
  gather_facts: false
  tasks:
    - corvane_firewall:
        gateway: "{{ inventory_hostname }}"
        document: $work/edge.cvn
        user: demo
        password: corvane
        corvane_cli: $cli
      delegate_to: localhost
PLAY
export ANSIBLE_LIBRARY=$src/cli/ansible ANSIBLE_LOCAL_TEMP=$work/tmp ANSIBLE_HOME=$work/ansible
export ANSIBLE_NOCOLOR=1 ANSIBLE_STDOUT_CALLBACK=default ANSIBLE_PYTHON_INTERPRETER=/usr/bin/python3
status=0
fail() { echo "FAIL: $*"; status=1; }
play() { ansible-playbook -i "$work/inventory" -c local "$@" "$work/play.yml" 2>&1; }
recap() { grep -E "^$1 +:" <<<"$2" | sed 's/  */ /g'; }

out=$(play --check --diff)
grep -q "changed=1" <<<"$(recap 127.0.0.1 "$out")" || fail "check mode: $out"
grep -q "+ input rule 4: accept tcp 10.9.0.0/16" <<<"$out" || fail "check mode shows no difference: $out"
"$cli" diff 127.0.0.1 "$work/edge.cvn" >/dev/null && fail "check mode changed gateway 1"

out=$(play)
for h in 127.0.0.1 127.0.0.2; do
  grep -q "changed=1 .*failed=0" <<<"$(recap $h "$out")" || fail "first run on $h: $out"
  "$cli" diff $h "$work/edge.cvn" >/dev/null || fail "$h is not as the document after the first run"
done
out=$(play)
for h in 127.0.0.1 127.0.0.2; do
  grep -q "changed=0 .*failed=0" <<<"$(recap $h "$out")" || fail "second run on $h: $out"
done
printf '127.0.0.9\n' >> "$work/inventory"
out=$(play)
grep -q "failed=1" <<<"$(recap 127.0.0.9 "$out")" || fail "an unreachable gateway: $out"
grep -q "failed=0" <<<"$(recap 127.0.0.1 "$out")" || fail "the others fail with it: $out"
grep -qE "password[\"']?[:=] *[\"']?corvane" <<<"$(play -vvv)" && fail "the password shows"

# Chains given inline, on gateway 2 alone: a rule of each form, a chain left
# out (output: empty, accepting).
cat > "$work/inline.yml" <<PLAY
- hosts: 127.0.0.2
  gather_facts: false
  tasks:
    - corvane_firewall:
        gateway: "{{ inventory_hostname }}"
        user: demo
        password: corvane
        corvane_cli: $cli
        chains:
          input:
            policy: block
            rules:
              - {src: 10.9.0.0/B, proto: tcp, dst-service: ssh, action: accept}
              - {proto: icmp}
          forward:
            rules:
              - {src: 10.0.0.0/A, dst_service: 443, proto: tcp, action: convert}
      delegate_to: localhost
PLAY
inline() { ansible-playbook -i "$work/inventory" -c local "$@" "$work/inline.yml" 2>&1; }
out=$(inline --check --diff)
grep -q "changed=1 .*failed=0" <<<"$(recap 127.0.0.2 "$out")" || fail "inline, check mode: $out"
grep -q "+ input rule 2: block icmp any → any" <<<"$out" || fail "inline, check mode shows no difference: $out"
"$cli" diff 127.0.0.2 "$work/edge.cvn" >/dev/null || fail "inline check mode changed gateway 2"
out=$(inline)
grep -q "changed=1 .*failed=0" <<<"$(recap 127.0.0.2 "$out")" || fail "inline, first run: $out"
# The policy, the rules in their order, the one without action blocking.
listed=$("$cli" list 127.0.0.2 input | awk -F'\t' 'NR > 1 && NF { print $1, $NF }')
[[ $listed == $'input block\n10.9.0.0 accept\nAny host block' ]] ||
  fail "inline: the gateway's input chain is not as given: $listed"
out=$(inline)
grep -q "changed=0 .*failed=0" <<<"$(recap 127.0.0.2 "$out")" || fail "inline, second run: $out"
sed -i 's/proto: icmp}/proto: icmp, colour: red}/' "$work/inline.yml"
out=$(inline)
grep -q "failed=1" <<<"$(recap 127.0.0.2 "$out")" && grep -q "input rule 2: 'colour' is no option of" <<<"$out" ||
  fail "inline, an unknown rule key: $out"

# A kernel gateway whose new firewall cuts the controller off: it undoes the
# change, and the task fails its host.
printf '[kernel]\n127.0.0.3\n' >> "$work/inventory"
sed -e 's/^- hosts: 127.0.0.2/- hosts: 127.0.0.3/' -e 's/, colour: red//' "$work/inline.yml" > "$work/lock.yml"
out=$(ansible-playbook -i "$work/inventory" -c local "$work/lock.yml" 2>&1)
grep -q "failed=1" <<<"$(recap 127.0.0.3 "$out")" && grep -q "is not known yet" <<<"$out" ||
  fail "a gateway whose key is unknown: $out"
sed -i "s|^        corvane_cli: .*|&\n        accept_new: true|" "$work/lock.yml"
out=$(ansible-playbook -i "$work/inventory" -c local "$work/lock.yml" 2>&1)
grep -q "failed=1" <<<"$(recap 127.0.0.3 "$out")" && grep -q "the gateway undid the change" <<<"$out" ||
  fail "a gateway that reverts: $out"
[[ $("$cli" list 127.0.0.3 input | sed -n 2p) == "input"$'\t'"accept" ]] ||
  fail "the reverting gateway's firewall is not as before: $("$cli" list 127.0.0.3 input)"
((status == 0)) && echo "check-ansible: the playbook changes, keeps, checks and fails as it should"
exit $status
