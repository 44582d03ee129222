#!/usr/bin/env bash
# Flood benchmark: one device (marlquin-device, Release build) on loopback
# against each flood a hostile host without the password could send
# (bench/peerflood.cpp), one fresh device per flood.
#
#   bench/floods.sh [--skip-build] [--seconds S] [--only NAME[,NAME...]]
#
# Prints, and never fails on, one line per flood: what the flood achieved
# (peerflood's JSON), the device's peak resident memory over its whole run,
# beside an idle device's, and how long it took to stop on SIGTERM. The
# memory target is under 100 MiB for each. After the share flood, what it
# left in the data folder, before and after a restart. For the floods of
# made-up devices, "well_behaved_listed_after_s" is how long after its first
# announcement a well-behaved device was listed (null: never, while the
# flood lasted).
#
# Everything runs inside a network namespace the script makes (root), so
# nothing leaves the machine: the floods go to 127.0.0.1 only, from
# addresses of 127.0.0.0/8 (127.1.0.1 on for the 5,000 guessing ones; the
# others as bench/peerflood.cpp says).
set -euo pipefail
cd "$(dirname "$0")/.."

args=("$@")
skip_build=false
seconds=10
only=
while [[ $# -gt 0 ]]; do
    case "$1" in
        --skip-build) skip_build=true ;;
        --seconds) seconds=$2; shift ;;
        --only) only=,$2,; shift ;;
        *) echo "usage: $0 [--skip-build] [--seconds S] [--only NAME[,NAME...]]" >&2; exit 2 ;;
    esac
    shift
done

source bench/lib.sh
bench_in_namespace "$skip_build" jq -- "${args[@]}"
device=$PWD/build-release/tests/tools/marlquin-device
flood=$PWD/build-release/bench/marlquin-peerflood
[[ -x $device && -x $flood ]] || { echo "no Release build: run without --skip-build" >&2; exit 1; }
work=$(mktemp -d)
pid=
sender_pid=
cleanup() {
    local each
    for each in $pid $sender_pid; do
        kill -TERM "$each" 2>/dev/null && wait "$each" 2>/dev/null
    done
    slow_cleanup
    rm -rf "$work"
}
trap cleanup EXIT

port=23000
password=flood-pass
mkdir -p "$work/shared"
printf 'shared\n' >"$work/shared/item.txt"

# What a run left in the data folder: send tasks, files, bytes.
data_left() {
    printf '%d send tasks, %d files, %s' "$(find "$work/data/tasks_send" -mindepth 1 -maxdepth 1 ! -name '.*' 2>/dev/null | wc -l)" \
        "$(find "$work/data" -type f | wc -l)" "$(du -sh "$work/data" | cut -f1)"
}

# start_bench_device <name> <device options...>: the device under test, on a
# fresh data folder, until it says it started. The first device makes the
# TLS key; the others take a copy of it.
start_bench_device() {
    local name=$1
    shift
    rm -rf "$work/data"
    mkdir -p "$work/data"
    [[ -d $work/key ]] && cp "$work/key/"tls_* "$work/data/"
    "$device" --data "$work/data" --port "$port" "$@" >"$work/$name.log" 2>"$work/$name.err" &
    pid=$!
    wait_event "$name" '.event == "started"' 120
    if [[ ! -d $work/key ]]; then
        mkdir -p "$work/key"
        cp "$work/data/"tls_* "$work/key/"
    fi
}

stop_bench_device() {
    kill -TERM "$pid"
    wait "$pid" || true
    pid=
}

# run <name> <device options...> -- <peerflood mode and options...>
# A function named in $before_flood runs once the device has started.
run() {
    local name=$1
    shift
    [[ -z $only || $only == *",$name,"* ]] || return 0
    local device_args=() flood_args=()
    while [[ $1 != -- ]]; do device_args+=("$1"); shift; done
    shift
    flood_args=("$@")
    start_bench_device "$name" "${device_args[@]}"
    local uid figures=""
    uid=$(events "$name" '.event == "started"' | jq -r .uid)
    [[ -n ${before_flood:-} ]] && "$before_flood"
    if ((${#flood_args[@]} > 0)); then
        figures=$("$flood" "${flood_args[@]}" --port "$port" --uid "$uid")
    else
        sleep "$seconds"
    fi
    local real
    real=$(jq -r '.well_behaved_uid // empty' <<<"$figures" 2>/dev/null || true)
    if [[ -n $real ]]; then
        local listed
        listed=$(events "$name" ".event == \"device\" and .uid == \"$real\"" | head -n 1 | jq .t)
        figures=$(jq -c --argjson t "${listed:-null}" \
            '. + {well_behaved_listed_after_s: (if $t == null then null else ($t - .well_behaved_from_ms) / 1000 end)}' \
            <<<"$figures")
    fi
    local waiting
    waiting=$(find "$work/data/tasks_tmp" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)
    local stop_start stop_ms
    stop_start=$(date +%s%N)
    stop_bench_device
    stop_ms=$((($(date +%s%N) - stop_start) / 1000000))
    local rss
    rss=$(events "$name" '.event == "stopped"' | jq .max_rss_kib)
    printf '%-13s peak %6.1f MiB, offers waiting %4d, stopped in %5d ms  %s\n' "$name" \
        "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" "$waiting" "$stop_ms" "$figures"
}

run idle --password "$password" --
run body-unknown --password "$password" -- body-unknown --seconds "$seconds"
run body-nopass --password "$password" -- body-nopass --seconds "$seconds"
run headers --password "$password" -- headers --seconds "$seconds"
run slow --password "$password" -- slow --seconds "$seconds" --password "$password"
run guess --password "$password" -- guess --seconds "$seconds" --password "$password"
run offers -- offers
run offers-refused --refuse -- offers
run big-offers -- big-offers --seconds "$seconds"
run share --share "$work/shared/item.txt" -- share
run udp -- udp --seconds "$seconds"
run places-8 --password "$password" -- places --addresses 8 --seconds "$seconds" --password "$password"
run places-32 --password "$password" -- places --addresses 32 --seconds "$seconds" --password "$password"
run offers-crowd --refuse -- offers-crowd --seconds "$seconds"
run offers-left -- offers-crowd --seconds "$seconds"
run large-dribble --refuse -- large-dribble --seconds "$seconds"
# A large body kept just above the pace a device asks (128 KiB a second;
# 1 MiB before), holding the place as long as that lets it.
run large-paced --refuse -- large-paced --seconds 120 --rate $((140 * 1024))
run large-paced-1mib --refuse -- large-paced --seconds 120 --rate $((1100 * 1024))
run udp-1024 -- udp --seconds "$seconds" --addresses 1024 --rate 512
run udp-few -- udp --seconds "$seconds" --addresses 8 --rate 512
run lookup -- lookup
run guess-many --password "$password" -- guess-many --seconds 60 --password "$password"
run guess-nat --password "$password" -- guess-nat --seconds 90 --password "$password"
# What the share flood left in the data folder, then after the device was
# started again on it (without sharing anything anew).
count_leftovers() {
    echo "share-flood left: $(data_left)"
    "$device" --data "$work/data" --port "$port" >"$work/restart.log" 2>"$work/restart.err" &
    pid=$!
    wait_event restart '.event == "started"' 120
    kill -TERM "$pid"
    wait "$pid" || true
    pid=
    echo "after a restart: $(data_left)"
}
run share-flood --share "$work/shared/item.txt" -- share-flood --seconds "$seconds"
[[ -z $only || $only == *,share-flood,* ]] && count_leftovers
# Offers over a slow link: the device (refusing every offer, so no file is
# pulled) in this namespace, a sending device in a namespace of its own
# behind a veth pair shaped to RATE both ways (tc tbf), offering FILES empty
# files whose names take 255 bytes each. Prints how long after the sender's
# start the offer reached the device (null: never), when its body went over
# the link (the rest is the sender storing its task and the device storing
# the offer), the bytes the link carried towards the device by then, and
# how the sender ended.
#   slow_link <name> <rate, as tc reads it> <files>
slow_ns=
slow_cleanup() {
    [[ -n $slow_ns ]] && ip netns delete "$slow_ns" 2>/dev/null
    slow_ns=
    ip link delete mqslow0 2>/dev/null || true
}
slow_link() {
    local name=$1 rate=$2 files=$3
    [[ -z $only || $only == *",$name,"* ]] || return 0
    local offer=$work/offer-$files
    if [[ ! -d $offer ]]; then
        mkdir -p "$offer"
        (cd "$offer" && for ((i = 0; i < files; i++)); do
            : >"$(printf '%0255d' "$i")"
        done)
    fi
    slow_ns=mq-bench-slow-$$
    ip netns add "$slow_ns"
    ip link add mqslow0 type veth peer name mqslow1 netns "$slow_ns"
    ip addr add 10.231.0.1/24 dev mqslow0
    ip -n "$slow_ns" addr add 10.231.0.2/24 dev mqslow1
    ip link set mqslow0 up
    ip -n "$slow_ns" link set mqslow1 up
    ip -n "$slow_ns" link set lo up
    # A home router's queue: about 400 ms of the link's rate.
    tc qdisc add dev mqslow0 root tbf rate "$rate" burst 32kbit latency 400ms
    ip netns exec "$slow_ns" tc qdisc add dev mqslow1 root tbf rate "$rate" burst 32kbit latency 400ms
    start_bench_device "$name" --refuse
    rm -rf "$work/sender"
    mkdir -p "$work/sender"
    cp "$work/key/"tls_* "$work/sender/"
    local start
    start=$(now_ms)
    # Every name on the command line: a larger stack allows their bytes.
    (cd "$offer" && ulimit -s 65536 && exec ip netns exec "$slow_ns" "$device" --data "$work/sender" \
        --port "$port" --send "10.231.0.1:$port" --timeout 300 *) \
        >"$work/$name-sender.log" 2>"$work/$name-sender.err" &
    sender_pid=$!
    # The link's bytes towards the device, sampled until the offer arrived:
    # when the offer's body began (past the first 64 KiB) and when the last
    # of them went.
    local link_bytes=0 bytes began=null went=null
    while kill -0 "$sender_pid" 2>/dev/null; do
        [[ -z $(events "$name" '.event == "offer"' | head -n 1) ]] || break
        bytes=$(ip netns exec "$slow_ns" cat /sys/class/net/mqslow1/statistics/tx_bytes)
        [[ $began == null ]] && ((bytes > 65536)) && began=$(now_ms)
        ((bytes > link_bytes)) && went=$(now_ms)
        link_bytes=$bytes
        sleep 0.1
    done
    wait "$sender_pid" || true
    sender_pid=
    local reached ended
    reached=$(events "$name" '.event == "offer"' | head -n 1 | jq .t)
    ended=$(events "$name-sender" '.event == "error" or .event == "refused" or .event == "done"' |
        jq -c '{event, text}' | head -n 2 | paste -sd ' ')
    stop_bench_device
    slow_cleanup
    since() { awk -v t="${1:-null}" -v s="$start" 'BEGIN { if (t == "null") print "null"; else printf "%.1f", (t - s) / 1000 }'; }
    printf '%-17s %s, %5d files: offer reached the device after %s s (its body on the link from %s s to %s s, %s bytes in all); sender: %s\n' \
        "$name" "$rate" "$files" "$(since "$reached")" "$(since "$began")" "$(since "$went")" \
        "$link_bytes" "$ended"
}
slow_link slow-1mbit-600 1mbit 600
slow_link slow-1mbit 1mbit 10000
slow_link slow-2mbit 2mbit 10000
slow_link slow-5mbit 5mbit 10000
slow_link slow-10mbit 10mbit 10000

mkfifo "$work/shared/pipe"
run fifo --share "$work/shared/pipe" -- read-shared --reads 260
printf 'outside every share\n' >"$work/secret.txt"
printf 'shared\n' >"$work/shared/swap.txt"
swap_for_link() { ln -sf "$work/secret.txt" "$work/shared/swap.txt.new" && mv -T "$work/shared/swap.txt.new" "$work/shared/swap.txt"; }
before_flood=swap_for_link run link --share "$work/shared/swap.txt" -- read-shared --reads 1
