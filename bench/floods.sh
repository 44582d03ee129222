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
cleanup() {
    [[ -n $pid ]] && kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

port=23000
password=flood-pass
mkdir -p "$work/shared"
printf 'shared\n' >"$work/shared/item.txt"

# What a run left in the data folder: send tasks, files, bytes.
data_left() {
    printf '%d send tasks, %d files, %s' "$(find "$work/data/tasks_send" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)" \
        "$(find "$work/data" -type f | wc -l)" "$(du -sh "$work/data" | cut -f1)"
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
    rm -rf "$work/data"
    mkdir -p "$work/data"
    # The first device makes the TLS key; the others take a copy of it.
    [[ -d $work/key ]] && cp "$work/key/"tls_* "$work/data/"
    "$device" --data "$work/data" --port "$port" "${device_args[@]}" >"$work/$name.log" 2>"$work/$name.err" &
    pid=$!
    wait_event "$name" '.event == "started"' 120
    if [[ ! -d $work/key ]]; then
        mkdir -p "$work/key"
        cp "$work/data/"tls_* "$work/key/"
    fi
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
    kill -TERM "$pid"
    wait "$pid" || true
    stop_ms=$((($(date +%s%N) - stop_start) / 1000000))
    pid=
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
mkfifo "$work/shared/pipe"
run fifo --share "$work/shared/pipe" -- read-shared --reads 260
printf 'outside every share\n' >"$work/secret.txt"
printf 'shared\n' >"$work/shared/swap.txt"
swap_for_link() { ln -sf "$work/secret.txt" "$work/shared/swap.txt.new" && mv -T "$work/shared/swap.txt.new" "$work/shared/swap.txt"; }
before_flood=swap_for_link run link --share "$work/shared/swap.txt" -- read-shared --reads 1
