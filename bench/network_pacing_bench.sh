#!/usr/bin/env bash
# Whole captures through ser2net across links of known delay: logger-sim's default scenario at
# wire rate, quorvane-cli in a network namespace of its own, ser2net in another (or in the same
# one, on its loopback), the two joined by a virtual wire (two vde_switches and a wirefilter
# between them) that delays every packet by D ms +- J ms each way. For each capture: the wall
# time against the protocol's floor, the far side's command-byte gaps and silences (logger-sim's
# log), quorvane-cli's CPU time, and whether the report is byte-exact.
#   network_pacing_bench.sh QUORVANE-CLI LOGGER-SIM EXPECTED-REPORT [--runs N]
#     [--links "loopback 5+2 60+30"] [--modes "rfc2217 tcp"] [--floor-tool PROTOCOL-FLOOR]
#     [--wine-prefix DIR] [--server-nodelay]
# --server-nodelay: ser2net sends with TCP_NODELAY (its accepter's tcp(nodelay)); by default it
# sends as it ships, by Nagle's rule, so that a reply's last segment may wait for the
# acknowledgement of the one before.
# A QUORVANE-CLI ending in .exe runs under Wine (a prefix of the benchmark's own unless given),
# the wineserver started inside the client's namespace, as it makes the program's sockets; its
# CPU time is counted with the program's. Needs root for the namespaces: skipped (77) without.
set -euo pipefail

usage() {
  echo "usage: network_pacing_bench.sh QUORVANE-CLI LOGGER-SIM EXPECTED-REPORT [--runs N]" \
    "[--links \"loopback 5+2 60+30\"] [--modes \"rfc2217 tcp\"] [--floor-tool PATH]" \
    "[--wine-prefix DIR] [--server-nodelay]" >&2
  exit 2
}
(($# >= 3)) || usage
CLI=$(realpath "$1") LOGGER_SIM=$(realpath "$2") EXPECTED_REPORT=$(realpath "$3")
shift 3
runs=1
links="loopback 5+2 60+30"
modes="rfc2217 tcp"
floor_tool=$(dirname "$LOGGER_SIM")/../../bench/protocol_floor
wine_prefix=
server_tcp=tcp
while (($#)); do
  if [[ $1 == --server-nodelay ]]; then
    server_tcp="tcp(nodelay)"
    shift
    continue
  fi
  (($# >= 2)) || usage
  case $1 in
    --runs) runs=$2 ;;
    --links) links=$2 ;;
    --modes) modes=$2 ;;
    --floor-tool) floor_tool=$2 ;;
    --wine-prefix) wine_prefix=$2 ;;
    *) usage ;;
  esac
  shift 2
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || usage
for link in $links; do [[ $link == loopback || $link =~ ^[0-9]+\+[0-9]+$ ]] || usage; done
for mode in $modes; do [[ $mode == rfc2217 || $mode == tcp ]] || usage; done

if [[ $(id -u) != 0 ]]; then
  echo "SKIP: network namespaces need root"
  exit 77
fi
for tool in ip vde_switch vde_plug2tap wirefilter /usr/sbin/ser2net /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (scripts/install-deps.sh)"; exit 77; }
done
[[ -c /dev/net/tun ]] || { echo "SKIP: no /dev/net/tun for the wire's taps"; exit 77; }
[[ -x $floor_tool ]] || { echo "no protocol_floor at $floor_tool (--floor-tool)" >&2; exit 2; }
floor=$("$floor_tool")

source "$(dirname "$0")/../tests/support/common.sh"
under_wine=0
if [[ $CLI == *.exe ]]; then
  under_wine=1
  source "$(dirname "$0")/../tests/support/wine_env.sh"
  ensure_prefix "${wine_prefix:-$test_work/wine-prefix}"
fi

client_ns=qv-pace-client-$$
server_ns=qv-pace-server-$$
wire_pid=
wineserver_pid=
link_work=

# Everything this benchmark started: the programs in the namespaces, the wire, the switches
# (their pid files), logger-sim; then the namespaces themselves.
end_link() {
  local ns pid
  [[ -z "$wire_pid" ]] || kill "$wire_pid" 2>/dev/null || true
  wire_pid=
  exec 3>&-
  for ns in "$client_ns" "$server_ns"; do
    ip netns pids "$ns" 2>/dev/null | xargs -r kill 2>/dev/null || true
  done
  if [[ -n "$link_work" ]]; then
    for pid in "$link_work"/*.pid; do
      [[ ! -f "$pid" ]] || kill "$(cat "$pid")" 2>/dev/null || true
    done
  fi
  for pid in "${test_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  test_pids=()
  wineserver_pid=
  ip netns del "$client_ns" 2>/dev/null || true
  ip netns del "$server_ns" 2>/dev/null || true
}
trap 'end_link; test_cleanup' EXIT
trap 'exit 130' INT TERM HUP

# One namespace on its loopback, or two joined by the wire.
start_link() {
  local profile=$1 side ns
  link_work=$test_work/link-${profile//+/-}
  mkdir -p "$link_work"
  if [[ $profile == loopback ]]; then
    server_ns=$client_ns
    server_ip=127.0.0.1
    ip netns add "$client_ns"
    ip -n "$client_ns" link set lo up
    # A namespace with nothing but its loopback has no address for getaddrinfo's
    # AI_ADDRCONFIG, and ser2net finds no 127.0.0.1: a tap, unplugged, gives it one.
    ip -n "$client_ns" tuntap add dev qvtap mode tap
    ip -n "$client_ns" addr add 10.213.78.1/24 dev qvtap
    ip -n "$client_ns" link set qvtap up
    return
  fi
  server_ns=qv-pace-server-$$
  server_ip=10.213.78.2
  ip netns add "$client_ns"
  ip netns add "$server_ns"
  for side in client server; do
    ns=${side}_ns
    vde_switch -s "$link_work/$side.switch" -p "$link_work/$side.switch.pid" -d
    ip netns exec "${!ns}" vde_plug2tap -s "$link_work/$side.switch" qvtap \
      >"$link_work/$side.tap.log" 2>&1 &
    test_pids+=($!)
  done
  wait_until 5 ip -n "$client_ns" link show qvtap >/dev/null 2>&1 || fail "no tap in the client's namespace"
  wait_until 5 ip -n "$server_ns" link show qvtap >/dev/null 2>&1 || fail "no tap in the server's namespace"
  ip -n "$client_ns" addr add 10.213.78.1/24 dev qvtap
  ip -n "$server_ns" addr add "$server_ip/24" dev qvtap
  for ns in "$client_ns" "$server_ns"; do
    ip -n "$ns" link set lo up
    ip -n "$ns" link set qvtap up
  done
  # The filter reads commands on its standard input and ends at its end: a FIFO held open.
  mkfifo "$link_work/wire.in"
  exec 3<>"$link_work/wire.in"
  wirefilter -v "$link_work/client.switch:$link_work/server.switch" -d "$profile" \
    <"$link_work/wire.in" >"$link_work/wire.log" 2>&1 &
  wire_pid=$!
  wait_until 5 pgrep -f "wirefilter -v $link_work/client.switch" >/dev/null ||
    fail "wirefilter did not start"
}

start_wineserver() {
  ip netns exec "$client_ns" wineserver -f -p >"$link_work/wineserver.log" 2>&1 &
  wineserver_pid=$!
  test_pids+=("$wineserver_pid")
  sleep 0.5
}

# The CPU seconds a running process has used so far (0 when there is none).
cpu_of_pid() {
  local pid=$1
  [[ -n "$pid" && -r /proc/$pid/stat ]] || { echo 0; return; }
  awk -v tick="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.3f", ($12 + $13) / tick }' \
    "/proc/$pid/stat"
}

listening_in_server_ns() {
  ip netns exec "$server_ns" cat /proc/net/tcp | grep -q ":$1 00000000:0000 0A"
}

# ser2net serving the run's logger-sim in RFC 2217 mode on 7001 and as raw TCP on 7002.
start_server() {
  local dir=$1
  cat >"$dir/ser2net.yaml" <<EOF
connection: &rfc2217
    accepter: telnet(rfc2217),$server_tcp,$server_ip,7001
    connector: serialdev,$logger_device,9600n81,local
connection: &raw
    accepter: $server_tcp,$server_ip,7002
    connector: serialdev,$logger_device,9600n81,local
EOF
  ip netns exec "$server_ns" /usr/sbin/ser2net -n -u -P "$dir/ser2net.pid.file" \
    -c "$dir/ser2net.yaml" >"$dir/ser2net.log" 2>&1 &
  server_pid=$!
  test_pids+=("$server_pid")
  wait_until 10 listening_in_server_ns 1B59 || fail "ser2net did not listen on 7001"
  wait_until 10 listening_in_server_ns 1B5A || fail "ser2net did not listen on 7002"
}

# The far side's log: shortest gap between command bytes, mean gap within a command, shortest
# silence from a reply's last byte to the next command byte, bytes that came while a reply was
# going out, and the logger's own complaints of bytes 100 ms or less apart.
far_side_figures() {
  awk '
    $2 == "command" { replying = 1 }
    $2 == "sent" { replying = 0; sent = $1 }
    $2 == "too-fast" { fast++ }
    $2 == "byte" {
      if (previous != "" && (gap == "" || $1 - previous < gap)) gap = $1 - previous
      if (sent != "") {
        if (silence == "" || $1 - sent < silence) silence = $1 - sent
      } else if (previous != "") {
        within += $1 - previous; count++
      }
      if (replying) during++
      previous = $1; sent = ""
    }
    END { printf "%.1f %.1f %.1f %d %d\n", gap, count ? within / count : 0, silence, during, fast }
  ' "$1"
}

results=()
missed=0

# Whether a figure is within its bound for a link: wall / floor on loopback and 60+30.
ratio_bound() {
  case $1 in
    loopback) echo 1.03 ;;
    60+30) echo 1.15 ;;
    *) echo - ;;
  esac
}

run_one() {
  local profile=$1 mode=$2 run=$3 dir address started status=0 wall cpu ws_before exact
  local gap mean silence during fast ratio bound
  dir=$link_work/$mode-$run
  mkdir -p "$dir"
  "$LOGGER_SIM" --once --quiet --wire-rate --log "$dir/sim.log" >"$dir/sim.out" 2>"$dir/sim.err" &
  logger_pid=$!
  test_pids+=("$logger_pid")
  # logger-sim stands for the logger's UART, which is never late: a real-time priority where the
  # system allows it, so that a late wake-up of its own is not taken for a byte sent early.
  chrt -a -f -p 10 "$logger_pid" >/dev/null 2>&1 || true
  wait_until 10 test -s "$dir/sim.out" || fail "logger-sim did not start"
  logger_device=$(head -n1 "$dir/sim.out")
  start_server "$dir"
  if [[ $mode == rfc2217 ]]; then address=rfc2217://$server_ip:7001; else address=tcp://$server_ip:7002; fi
  local report=$dir/report.txt program=("$CLI")
  local out=$report
  if ((under_wine)); then
    program=("$WINE" "$CLI")
    out=$(windows_path "$report")
  fi
  ws_before=$(cpu_of_pid "$wineserver_pid")
  started=$(date +%s%N)
  ip netns exec "$client_ns" /usr/bin/time -f "%U %S" -o "$dir/time" "${program[@]}" -q \
    -d "$address" -o "$out" >"$dir/cli.out" 2>"$dir/cli.err" &
  local cli_pid=$!
  test_pids+=("$cli_pid")
  wait "$cli_pid" || status=$?
  wall=$(awk -v ns=$(($(date +%s%N) - started)) 'BEGIN { printf "%.3f", ns / 1e9 }')
  cpu=$(awk -v ws="$(cpu_of_pid "$wineserver_pid")" -v before="$ws_before" \
    '/^[0-9.]+ [0-9.]+$/ { printf "%.3f", $1 + $2 + ws - before }' "$dir/time")
  exact=no
  if ((status == 0)) && [[ -f $report ]] && tail -c +47 "$report" | cmp -s - "$test_work/expected.txt"; then
    exact=yes
  fi
  read -r gap mean silence during fast < <(far_side_figures "$dir/sim.log")
  ratio=$(awk -v w="$wall" -v f="$floor" 'BEGIN { printf "%.3f", w / f }')
  bound=$(ratio_bound "$profile")
  kill "$server_pid" "$logger_pid" 2>/dev/null || true
  wait "$server_pid" "$logger_pid" 2>/dev/null || true

  echo "$profile $mode, run $run (exit status $status)"
  printf '  %-46s %9s s\n' "wall time" "$wall"
  printf '  %-46s %9s s\n' "protocol floor" "$floor"
  printf '  %-46s %9s     target <= %s\n' "wall / floor" "$ratio" "$bound"
  printf '  %-46s %9s ms    target > 100 ms\n' "shortest command-byte gap (far side)" "$gap"
  printf '  %-46s %9s ms\n' "mean gap within a command (far side)" "$mean"
  printf '  %-46s %9s ms    target > 2000 ms\n' "shortest silence before a command" "$silence"
  printf '  %-46s %9s\n' "command bytes during a reply / too-fast" "$during / $fast"
  printf '  %-46s %9s s\n' "quorvane-cli's CPU time (user + sys)" "$cpu"
  printf '  %-46s %9s\n' "report byte-exact" "$exact"
  [[ $exact == yes && $during == 0 && $fast == 0 ]] || missed=1
  awk -v g="$gap" -v s="$silence" 'BEGIN { exit !(g > 100 && s > 2000) }' || missed=1
  [[ $bound == - ]] || awk -v r="$ratio" -v b="$bound" 'BEGIN { exit !(r <= b) }' || missed=1
  results+=("$profile $mode $run $wall $ratio $gap $mean $silence $cpu $exact")
}

"$EXPECTED_REPORT" >"$test_work/expected.txt"
echo "quorvane-cli: $CLI$( ((under_wine)) && echo " (under Wine)")"
echo "logger-sim at wire rate, default scenario; protocol floor $floor s; ser2net's accepter $server_tcp"
echo
for profile in $links; do
  start_link "$profile"
  ((under_wine)) && start_wineserver
  for mode in $modes; do
    for run in $(seq "$runs"); do
      run_one "$profile" "$mode" "$run"
    done
  done
  end_link
done

echo
echo "summary (floor $floor s; gaps and silences at the far side, in ms)"
printf '%-9s %-8s %3s %8s %7s %8s %8s %9s %7s %6s\n' link mode run wall/s w/floor "min gap" \
  "mean gap" "min sil." "CPU/s" exact
for row in "${results[@]}"; do
  # shellcheck disable=SC2086
  printf '%-9s %-8s %3s %8s %7s %8s %8s %9s %7s %6s\n' $row
done
((missed == 0)) || { echo "MISSED"; exit 3; }
echo "met"
