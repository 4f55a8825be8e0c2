#!/usr/bin/env bash
# A capture through an SSH tunnel across the tests' wire (two network namespaces joined by a
# wirefilter that delays every packet by 60 ms +- 30 ms each way). In the far namespace
# logger-sim behind ser2net in RFC 2217 mode on that namespace's loopback only, and an sshd of
# the test's own (its config, host key and user key made here); in the near one `ssh -N -L`,
# and quorvane-cli on the tunnel's local end. The local ssh acknowledges every byte at once,
# so the pacing can only hold if it counts from the server's answer in-band (a Telnet
# TIMING-MARK), which comes back after the byte has crossed: logger-sim judges it at the far
# side, every command byte more than 100 ms after the one before, every command more than
# 2000 ms after the last reply byte. Needs root for the namespaces: skipped (77) without.
set -euo pipefail
CLI=$1 LOGGER_SIM=$2 EXPECTED_REPORT=$3
source "$(dirname "$0")/../support/common.sh"
source "$(dirname "$0")/netns_link.sh"
link_skip_unless_able /usr/sbin/ser2net /usr/sbin/sshd ssh ssh-keygen unshare

client_ip=10.213.79.1
server_ip=10.213.79.2
tunnel_port=7101
keys=$test_work/ssh

fail_details() {
  local log
  for log in cli.err ssh.err sshd.err ser2net.log sim.err; do
    echo "--- $log:" >&2
    tail -n 20 "$test_work/$log" >&2 2>/dev/null
  done
}

# Something listens on TCP port $2 in namespace $1, at any of its addresses.
listens_in() {
  ip netns exec "$1" cat /proc/net/tcp | grep -q ":$(printf '%04X' "$2") 00000000:0000 0A"
}

start_link client "$client_ip" server "$server_ip"

# ser2net in the server's namespace, on its loopback only: the tunnel is the one way in.
start_logger sim --fast --quiet --scenario pause
cat >"$test_work/ser2net.yaml" <<EOF
connection: &rfc2217
    accepter: telnet(rfc2217),tcp,127.0.0.1,7001
    connector: serialdev,$logger_device,9600n81,local
EOF
ip netns exec "$server_ns" /usr/sbin/ser2net -n -u -P "$test_work/ser2net.pid.file" \
  -c "$test_work/ser2net.yaml" >"$test_work/ser2net.log" 2>&1 &
test_pids+=($!)
wait_until 10 listens_in "$server_ns" 7001 || fail "ser2net did not start listening"

# The keys and sshd's config, all in the work folder: none of the system's nor root's.
mkdir -m 700 "$keys"
ssh-keygen -q -t ed25519 -N '' -C quorvane-test-host -f "$keys/host_key"
ssh-keygen -q -t ed25519 -N '' -C quorvane-test-user -f "$keys/user_key"
cp "$keys/user_key.pub" "$keys/authorized_keys"
printf '%s %s\n' "$server_ip" "$(cut -d' ' -f1,2 "$keys/host_key.pub")" >"$keys/known_hosts"
cat >"$keys/sshd_config" <<EOF
ListenAddress $server_ip:22
HostKey $keys/host_key
AuthorizedKeysFile $keys/authorized_keys
PermitRootLogin prohibit-password
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
StrictModes no
UsePAM no
AllowTcpForwarding local
PermitTTY no
X11Forwarding no
EOF
cat >"$keys/ssh_config" <<EOF
Host $server_ip
    User root
    IdentityFile $keys/user_key
    IdentitiesOnly yes
    UserKnownHostsFile $keys/known_hosts
    GlobalKnownHostsFile /dev/null
    StrictHostKeyChecking yes
    BatchMode yes
    ExitOnForwardFailure yes
EOF
# sshd chroots its unprivileged half into /run/sshd: an empty one in a /run of sshd's own, so
# that the system's /run is left as it is.
cat >"$keys/sshd.sh" <<EOF
#!/bin/sh
mount -t tmpfs -o mode=0755 quorvane-sshd /run && mkdir -m 0755 /run/sshd &&
  exec /usr/sbin/sshd -D -e -f "$keys/sshd_config" -o PidFile="$test_work/sshd.pid"
EOF
ip netns exec "$server_ns" unshare --mount --propagation private sh "$keys/sshd.sh" \
  >"$test_work/sshd.out" 2>"$test_work/sshd.err" &
test_pids+=($!)
wait_until 10 listens_in "$server_ns" 22 || fail "sshd did not start listening"

# The tunnel from the client's namespace. -F: no configuration of the system's or root's.
ip netns exec "$client_ns" ssh -F "$keys/ssh_config" -N \
  -L "$tunnel_port:127.0.0.1:7001" "$server_ip" >"$test_work/ssh.out" 2>"$test_work/ssh.err" &
ssh_pid=$!
test_pids+=("$ssh_pid")
tunnel_open() {
  kill -0 "$ssh_pid" 2>/dev/null || fail "ssh ended: $(cat "$test_work/ssh.err")"
  listens_in "$client_ns" "$tunnel_port"
}
wait_until 20 tunnel_open || fail "the tunnel did not open"

address=rfc2217://127.0.0.1:$tunnel_port
"$EXPECTED_REPORT" pause >"$test_work/expected.txt"
started=$(now_ms)
status=0
ip netns exec "$client_ns" "$CLI" -d "$address" -o "$test_work/report.txt" \
  >"$test_work/cli.out" 2>"$test_work/cli.err" || status=$?
seconds=$(awk -v ms=$(($(now_ms) - started)) 'BEGIN { printf "%.1f", ms / 1000 }')
((status == 0)) || fail "capture through the tunnel: exit status $status"
check_report "$test_work/report.txt" "$test_work/expected.txt"

echo "capture through the tunnel: ${seconds} s"
check_far_side_timing "$test_work/sim.log" "ssh tunnel across the jittery wire"
# What paced it, said once.
notes=$(grep -cF "Note: $address: the device server answers a Telnet TIMING-MARK after each command byte" \
  "$test_work/cli.err" || true)
((notes == 1)) || fail "the note of the server's in-band answer came $notes times: $(cat "$test_work/cli.err")"
echo "PASS"
