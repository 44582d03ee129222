#!/usr/bin/env bash
# Flood benchmark: one device (marlquin-device, Release build) on loopback
# against each flood a hostile host without the password could send
# (bench/peerflood.cpp), one fresh device per flood.
#
#   bench/floods.sh [--skip-build] [--seconds S]
#
# Prints, and never fails on, one line per flood: what the flood achieved
# (peerflood's JSON) and the device's peak resident memory over its whole
# run, beside an idle device's. The target is under 100 MiB for each. For
# the floods of made-up devices, "well_behaved_listed_after_s" is how long
# after its first announcement a well-behaved device was listed (null:
# never, while the flood lasted).
#
# Everything runs inside a network namespace the script makes (root), so
# nothing leaves the machine: the floods go to 127.0.0.1 only, from
# addresses of 127.0.0.0/8.
set -euo pipefail
cd "$(dirname "$0")/.."

args=("$@")
skip_build=false
seconds=10
while [[ $# -gt 0 ]]; do
    case "$1" in
        --skip-build) skip_build=true ;;
        --seconds) seconds=$2; shift ;;
        *) echo "usage: $0 [--skip-build] [--seconds S]" >&2; exit 2 ;;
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

events() { jq -cR "fromjson? | select($2)" "$work/$1.log" 2>/dev/null; }
wait_event() {
    local tries=$(($3 * 100))
    until [[ -n $(events "$1" "$2" | head -n 1) ]]; do
        ((tries-- > 0)) || { echo "timed out waiting for $1: $2" >&2; exit 1; }
        sleep 0.01
    done
}

# run <name> <device options...> -- <peerflood mode and options...>
run() {
    local name=$1
    shift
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
    kill -TERM "$pid"
    wait "$pid" || true
    pid=
    local rss
    rss=$(events "$name" '.event == "stopped"' | jq .max_rss_kib)
    printf '%-13s peak %6.1f MiB, offers waiting %4d  %s\n' "$name" "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')" \
        "$waiting" "$figures"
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
run udp-1024 -- udp --seconds "$seconds" --addresses 1024 --rate 512
run udp-few -- udp --seconds "$seconds" --addresses 8 --rate 512
run lookup -- lookup
