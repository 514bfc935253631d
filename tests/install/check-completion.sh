#!/usr/bin/env bash
# Drives the bash completion as bash does for a table of command lines
# against the real programs, in a directory with a document, another file, a
# subdirectory, a services file and a hosts file.
# usage: check-completion.sh COMPLETION_FILE CORVANE_CLI CORVANED
set -uo pipefail
completion=$(realpath "$1") cli=$(realpath "$2") daemon=$(realpath "$3")
source "$completion"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
touch gw.cvn notes.txt
mkdir saved
printf 'ssh 22/tcp\nsmtp 25/tcp\n' > services
# Host names come from this file alone.
printf '192.0.2.1 gateway-one\n' > hosts
HOSTFILE=$dir/hosts
status=0

# complete LINE: COMPREPLY for LINE, its last word being completed ("" after a space).
complete_line() {
  read -r -a COMP_WORDS <<<"$1"
  [[ $1 == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  case ${COMP_WORDS[0]} in
    corvane-cli) COMP_WORDS[0]=$cli; _corvane_cli ;;
    corvaned) COMP_WORDS[0]=$daemon; _corvaned ;;
  esac
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

expect() {  # line expected-offers (sorted, space-separated)
  local got
  got=$(complete_line "$1")
  if [[ $got != "$2" ]]; then
    echo "FAIL: '$1' offers '$got', expected '$2'"
    status=1
  fi
}

expect_among() {  # line word...: each word is offered
  local got w
  got=" $(complete_line "$1") "
  for w in "${@:2}"; do
    [[ $got == *" $w "* ]] || { echo "FAIL: '$1' does not offer $w: '$got'"; status=1; }
  done
}

# Every command the help lists, and only those that fit.
expect_among "corvane-cli " show list masq pull push add delete policy script trace lint
expect "corvane-cli li" "lint list"
expect "corvane-cli nosuch gw1 " ""
expect "corvane-cli --user admin lis" "list"
expect "corvane-cli list gw1 " "forward input output"
expect "corvane-cli policy gw1 input " "accept block convert reject"
expect "corvane-cli delete gw1 f" "forward"
expect "corvane-cli trace gw1 " "forward input output"
expect_among "corvane-cli trace gw1 input --" --proto --src --dst --format
expect "corvane-cli show " "gw.cvn saved"
expect "corvane-cli lint g" "gateway-one gw.cvn"
expect "corvane-cli list g" "gateway-one"
expect "corvane-cli pull gw1 " "gw.cvn saved"
expect "corvane-cli push gw.cvn gw1 gw2 --y" "--yes"
expect_among "corvane-cli add gw1 input --" --src --src-host --dst --dst-host --proto --action --user
expect "corvane-cli add gw1 input --proto " "all icmp tcp udp"
expect "corvane-cli add gw1 input --proto=u" "udp"
expect "corvane-cli add gw1 forward --action c" "convert"
expect "corvane-cli add gw1 input --dst-service s" "smtp ssh"
expect_among "corvane-cli --" --user --yes --help --version
expect_among "corvaned --" --listen --users --allow --state --masq --config --add-user --help --version
expect "corvaned --config " "gw.cvn hosts notes.txt saved services"
expect "corvaned --users s" "saved services"
expect "corvaned --listen 127.0.0.1:9500 --al" "--allow"
expect "corvaned --backend k" "kernel"
exit $status
