# The network tests' wire. Sourced after common.sh. Two network namespaces of the test's own,
# joined by a virtual wire (a vde_switch and a tap for each, a wirefilter between the switches)
# that delays every packet by 60 ms +- 30 ms in each direction. When the test ends, also when it
# fails, every process in the namespaces and every one whose pid is in a *.pid file of the work
# folder is ended, and the namespaces are removed.
#
#   link_skip_unless_able TOOL...     skips (77) without root, /dev/net/tun, the wire's tools or
#                                     the test's own TOOLs
#   start_link NEAR NEAR_IP FAR FAR_IP  namespaces quorvane-NEAR-PID and quorvane-FAR-PID, named
#                                     in NEAR_ns and FAR_ns, their taps (qvtap) at NEAR_IP/24 and
#                                     FAR_IP/24, and the wire between them
#   cut_wire                          ends the wirefilter: nothing crosses from then on
#   check_far_side_timing LOG WHAT    judges logger-sim's LOG: every command byte more than
#                                     100 ms after the one before, every command more than
#                                     2000 ms after a reply, none during one; says the figures
#   now_ms                            the time in milliseconds

link_skip_unless_able() {
  local tool
  if [[ $(id -u) != 0 ]]; then
    echo "SKIP: network namespaces need root"
    exit 77
  fi
  for tool in ip vde_switch vde_plug2tap wirefilter "$@"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (scripts/install-deps.sh)"; exit 77; }
  done
  [[ -c /dev/net/tun ]] || { echo "SKIP: no /dev/net/tun for the wire's taps"; exit 77; }
}

link_namespaces=()
wire_pid=
# logger-sim judges the timing at the far side: on time however loaded the machine.
logger_on_time=1

end_network() {
  local pid ns
  [[ -n "$wire_pid" ]] && kill "$wire_pid" 2>/dev/null
  for pid in "$test_work"/*.pid; do
    [[ -f "$pid" ]] && kill "$(cat "$pid")" 2>/dev/null
  done
  for ns in "${link_namespaces[@]}"; do
    ip netns pids "$ns" 2>/dev/null | xargs -r kill 2>/dev/null
  done
  for ns in "${link_namespaces[@]}"; do
    ip netns del "$ns" 2>/dev/null
  done
  test_cleanup
}
trap 'end_network || true' EXIT

start_link() {
  local near=$1 near_ip=$2 far=$3 far_ip=$4 side ns
  declare -g "${near}_ns=quorvane-$near-$$" "${far}_ns=quorvane-$far-$$"
  for side in "$near" "$far"; do
    ns=${side}_ns
    ip netns add "${!ns}"
    link_namespaces+=("${!ns}")
  done
  for side in "$near" "$far"; do
    ns=${side}_ns
    vde_switch -s "$test_work/$side.switch" -p "$test_work/$side.switch.pid" -d
    ip netns exec "${!ns}" vde_plug2tap -s "$test_work/$side.switch" qvtap \
      >"$test_work/$side.tap.log" 2>&1 &
    test_pids+=($!)
  done
  for side in "$near" "$far"; do
    ns=${side}_ns
    wait_until 5 ip -n "${!ns}" link show qvtap >/dev/null 2>&1 || fail "no tap in the $side's namespace"
  done
  address_tap "quorvane-$near-$$" "$near_ip"
  address_tap "quorvane-$far-$$" "$far_ip"
  start_wire "$near" "$far"
}

address_tap() {
  ip -n "$1" addr add "$2/24" dev qvtap
  ip -n "$1" link set lo up
  ip -n "$1" link set qvtap up
}

# The filter reads commands on its standard input and ends at its end: it is given a FIFO this
# script holds open.
start_wire() {
  mkfifo "$test_work/wire.in"
  exec 3<>"$test_work/wire.in"
  wirefilter -v "$test_work/$1.switch:$test_work/$2.switch" -d "60+30" \
    <"$test_work/wire.in" >"$test_work/wire.log" 2>&1 &
  wire_pid=$!
  test_pids+=("$wire_pid")
  wait_until 5 pgrep -f "wirefilter -v $test_work/$1.switch" >/dev/null ||
    fail "wirefilter did not start"
}

cut_wire() {
  kill "$wire_pid"
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

check_far_side_timing() {
  local log=$1 what=$2 gap silence during
  read -r gap silence during < <(awk '
    $2 == "command" { replying = 1 }
    $2 == "sent" { replying = 0; sent = $1 }
    $2 == "byte" {
      if (previous != "" && (gap == "" || $1 - previous < gap)) gap = $1 - previous
      if (sent != "" && (silence == "" || $1 - sent < silence)) silence = $1 - sent
      if (replying) during++
      previous = $1; sent = ""
    }
    END { printf "%s %s %d\n", gap, silence, during }' "$log")
  echo "$what (60 ms +- 30 ms each way): shortest command-byte gap ${gap} ms, shortest silence" \
    "before a command ${silence} ms at the logger"
  awk -v g="$gap" 'BEGIN { exit !(g > 100) }' || fail "a command byte came ${gap} ms after the one before"
  awk -v s="$silence" 'BEGIN { exit !(s > 2000) }' || fail "a command came ${silence} ms after a reply"
  ((during == 0)) || fail "$during command bytes came while the logger was still replying"
}
