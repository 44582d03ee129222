#!/usr/bin/env bash
# Two devices on one network segment: two network namespaces joined by a veth
# pair, one discovery probe in each. Checks that each device finds the other,
# that "bye" removes a device with status 2 and that a silent device is dropped
# after 6 s. Nothing leaves the two namespaces; they are removed at the end.
#
#   two_devices_test.sh <path to discovery-probe>
#
# Exit 77 (skip) where namespaces cannot be made, except under CI=true.
set -uo pipefail
source "$(dirname "$0")/../../support/leftovers.sh"

probe=${1:?usage: $0 <discovery-probe>}
net=192.168.214
nsA=mq-disc-a-$$
nsB=mq-disc-b-$$
# Interface names have at most 15 characters.
vethA=mqda$$
vethB=mqdb$$
work=$(mktemp -d)
pidA=
pidB=
created=()

cleanup() {
    local pid
    for pid in $pidA $pidB; do
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    local ns
    for ns in "${created[@]}"; do
        delete_netns "$ns"
    done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    for log in "$work"/*.log; do
        echo "--- $log"
        cat "$log"
    done
    exit 1
}

skip() {
    if [[ "${CI:-}" == true ]]; then
        echo "FAIL: $* (CI=true needs network namespaces)"
        exit 1
    fi
    echo "SKIP: $*"
    exit 77
}

now_ms() {
    echo $(($(date +%s%N) / 1000000))
}

# wait_for <file> <extended regex> <seconds>: true once a line matches.
wait_for() {
    local deadline=$(($(now_ms) + $3 * 1000))
    while (($(now_ms) < deadline)); do
        grep -Eq -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.05
    done
    grep -Eq -- "$2" "$1" 2>/dev/null
}

count() {
    grep -Ec -- "$2" "$1" 2>/dev/null
}

# wait_for_count <file> <extended regex> <count> <seconds>
wait_for_count() {
    local deadline=$(($(now_ms) + $4 * 1000))
    while (($(count "$1" "$2") < $3 && $(now_ms) < deadline)); do
        sleep 0.05
    done
    (($(count "$1" "$2") >= $3))
}

field() {
    sed -nE "s/.*\"$1\": \"?([^\", }]*).*/\1/p"
}

[[ $(id -u) == 0 ]] || skip "making network namespaces needs root"
command -v ip >/dev/null || skip "the ip command is missing"
for ns in "$nsA" "$nsB"; do
    created+=("$ns")
    make_netns "$ns" || skip "cannot create network namespace $ns"
done
ip link add "$vethA" netns "$nsA" type veth peer name "$vethB" netns "$nsB" ||
    skip "cannot create a veth pair"
for side in "A $nsA $vethA 1" "B $nsB $vethB 2"; do
    read -r _ ns dev host <<<"$side"
    ip -n "$ns" link set lo up || fail "lo up in $ns"
    ip -n "$ns" addr add "$net.$host/24" brd + dev "$dev" || fail "address on $dev"
    ip -n "$ns" link set "$dev" up || fail "link up $dev"
done

# start_probe <A|B>: runs the probe of that device in its namespace.
start_probe() {
    local ns=$nsA
    [[ $1 == B ]] && ns=$nsB
    local log=$work/$1.log
    : >"$log"
    mkdir -p "$work/data-$1"
    ip netns exec "$ns" env MARLQUIN_DATA_DIR="$work/data-$1" \
        "$probe" --name "device-$1" >>"$log" 2>>"$work/$1.err" &
    local pid=$!
    if [[ $1 == A ]]; then pidA=$pid; else pidB=$pid; fi
    wait_for "$log" '"event": "started"' 10 || fail "probe $1 did not start"
}

start_probe A
start_probe B
uidA=$(grep '"event": "started"' "$work/A.log" | field uid)
uidB=$(grep '"event": "started"' "$work/B.log" | field uid)
[[ -n $uidA && -n $uidB && $uidA != "$uidB" ]] || fail "probes need two different ids"

# Each sees the other within 3 s, at its veth address, and never itself.
wait_for "$work/A.log" "\"event\": \"added\", \"ip\": \"$net.2\".*\"uid\": \"$uidB\"" 3 ||
    fail "A did not see B within 3 s"
wait_for "$work/B.log" "\"event\": \"added\", \"ip\": \"$net.1\".*\"uid\": \"$uidA\"" 3 ||
    fail "B did not see A within 3 s"
(($(count "$work/A.log" "\"notice\".*\"uid\": \"$uidB\".*\"status\": 1") == 1)) ||
    fail "A should have one status-1 notice for B"
sleep 1.5
(($(count "$work/A.log" "\"uid\": \"$uidA\".*") == 1)) || fail "A listed its own broadcast"
(($(count "$work/B.log" "\"uid\": \"$uidB\".*") == 1)) || fail "B listed its own broadcast"
echo "ok: both devices see each other"

# A clean stop says "bye": A removes B with a status-2 notice.
kill -TERM "$pidB"
wait "$pidB" || fail "probe B did not exit cleanly"
pidB=
grep -q '"event": "stopped"' "$work/B.log" || fail "B did not report its stop"
wait_for "$work/A.log" "\"notice\".*\"uid\": \"$uidB\".*\"status\": 2" 3 ||
    fail "A had no status-2 notice for B"
wait_for "$work/A.log" "\"event\": \"removed\".*\"uid\": \"$uidB\"" 3 ||
    fail "A kept B after its bye"
echo "ok: bye removes the device with status 2"

# B comes back with the same id; then it falls silent without a bye.
start_probe B
wait_for_count "$work/A.log" "\"notice\".*\"uid\": \"$uidB\".*\"status\": 1" 2 3 ||
    fail "A did not see B again"
sleep 1.5
kill -KILL "$pidB"
wait "$pidB" 2>/dev/null
pidB=
removed="\"event\": \"removed\".*\"uid\": \"$uidB\""
wait_for_count "$work/A.log" "$removed" 2 12 || fail "A kept the silent B"
silent=$(grep -E "$removed" "$work/A.log" | tail -n 1 | field silentMs)
((silent >= 6000 && silent <= 9000)) || fail "B was dropped after ${silent} ms of silence"
(($(count "$work/A.log" "\"notice\".*\"uid\": \"$uidB\".*\"status\": 2") == 1)) ||
    fail "a silent device must go without a notice"
echo "ok: silence drops the device after ${silent} ms"

kill -TERM "$pidA"
wait "$pidA" || fail "probe A did not exit cleanly"
pidA=
echo "PASS"
