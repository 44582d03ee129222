#!/usr/bin/env bash
# Receiving benchmark: one receiving device (marlquin-device, Release build)
# against a sender (bench/benchsender.cpp) whose own record is as large as a
# record may be, or far larger, each run with a fresh receiving device.
#
#   bench/receiving.sh [--skip-build] [--entries N] [--device PATH]
#
# --device runs another build's marlquin-device as the receiver (one with
# --probe-rows), e.g. the code before a change, beside this one's sender.
#
# Prints, and never fails on, one line per run with the receiving device's
# peak resident memory over its whole run and how long its task row reads
# took (as the interface reads its rows, every 5 ms meanwhile; on a busy
# machine this includes the reading thread's waits for a processor):
#   - limit:   10,000 files of 1 KiB offered by a sender whose record is at
#              every limit (a 512-byte name, a 512-byte password);
#   - 2 MiB:   200 files offered by a sender whose record has a 2 MiB name
#              (its offer names it shortly): the record is refused, so every
#              file fails;
#   - resume:  a folder of N entries (200,000 by default; 4 sub-folders)
#              listed whole by a first run of the device, stopped before any
#              file arrived, then fetched by a second run of the device
#              started again: the figures are the second run's.
# The target is under 100 MiB for each, and row reads that wait no longer
# than a few jobs' posts.
#
# Everything runs inside a network namespace the script makes (root), so
# nothing leaves the machine.
set -euo pipefail
cd "$(dirname "$0")/.."

args=("$@")
skip_build=false
entries=200000
device=$PWD/build-release/tests/tools/marlquin-device
while [[ $# -gt 0 ]]; do
    case "$1" in
        --skip-build) skip_build=true ;;
        --entries) shift; entries=${1:-}; [[ $entries =~ ^[1-9][0-9]*$ ]] || { echo "--entries needs a number" >&2; exit 2; } ;;
        --device) shift; device=$(realpath "${1:-}") ;;
        *) echo "usage: $0 [--skip-build] [--entries N] [--device PATH]" >&2; exit 2 ;;
    esac
    shift
done

source bench/lib.sh
bench_in_namespace "$skip_build" jq sqlite3 -- "${args[@]}"
sender=$PWD/build-release/bench/marlquin-benchsender
[[ -x $device && -x $sender ]] || { echo "no Release build: run without --skip-build" >&2; exit 1; }
work=$(mktemp -d)
receiver_pid=
receiver_uid=
sender_pid=
stop() {
    [[ -n $1 ]] && kill -TERM "$1" 2>/dev/null && wait "$1" 2>/dev/null
    return 0
}
cleanup() {
    stop "$receiver_pid"
    stop "$sender_pid"
    rm -rf "$work"
}
trap cleanup EXIT

receiver_port=23100
sender_port=23101

# start_receiver <log name> <data folder> [device options...]: sets
# receiver_pid and receiver_uid.
start_receiver() {
    local name=$1 data=$2
    shift 2
    mkdir -p "$data"
    # The first device makes the TLS key; the others take a copy of it.
    [[ -d $work/key ]] && cp -n "$work/key/"tls_* "$data/"
    "$device" --data "$data" --port "$receiver_port" --probe-rows "$@" \
        >"$work/$name.log" 2>"$work/$name.err" &
    receiver_pid=$!
    wait_event "$name" '.event == "started"' 300
    if [[ ! -d $work/key ]]; then
        mkdir -p "$work/key"
        cp "$data/"tls_* "$work/key/"
    fi
    receiver_uid=$(events "$name" '.event == "started"' | head -n 1 | jq -r .uid)
}

# report <log name> <label> <start ms>: stops the receiver and prints its line.
report() {
    local name=$1 label=$2 start=$3 done
    done=$(events "$name" '.event == "done"' | tail -n 1)
    stop "$receiver_pid"
    receiver_pid=
    local stopped
    stopped=$(events "$name" '.event == "stopped"' | tail -n 1)
    printf '%-7s %s done, %s failed in %5.1f s; peak %6.1f MiB; row reads: longest %7.1f ms, 99 %% within %6.1f ms (%s reads)\n' \
        "$label" "$(jq .done <<<"$done")" "$(jq .failed <<<"$done")" \
        "$(awk -v ms=$(($(jq .t <<<"$done") - start)) 'BEGIN { print ms / 1000 }')" \
        "$(awk -v k="$(jq .max_rss_kib <<<"$stopped")" 'BEGIN { print k / 1024 }')" \
        "$(awk -v us="$(jq .max_row_read_us <<<"$stopped")" 'BEGIN { print us / 1000 }')" \
        "$(awk -v us="$(jq .p99_row_read_us <<<"$stopped")" 'BEGIN { print us / 1000 }')" \
        "$(jq .row_reads <<<"$stopped")"
}

# offered <label> <name bytes> <files>: one offer of small files, accepted at once.
offered() {
    local label=$1 name_bytes=$2 files=$3 start
    start_receiver "$label" "$work/$label" --accept-into "$work/$label-out"
    start=$(now_ms)
    "$sender" --port "$sender_port" --to "$receiver_port" --receiver "$receiver_uid" \
        --name-bytes "$name_bytes" --files "$files" >"$work/$label-sender.log" &
    sender_pid=$!
    wait_event "$label" '.event == "done"' 1800 0.5
    report "$label" "$label" "$start"
    stop "$sender_pid"
    sender_pid=
}

echo "== $(nproc) cores; load before: $(uptime | sed 's/.*load average: //')"
offered limit 512 10000
offered 2MiB $((2 * 1024 * 1024)) 200

folders=4
per_folder=$(((entries + folders - 1) / folders))
start_receiver resume-a "$work/resume" --accept-into "$work/resume-out"
"$sender" --port "$sender_port" --to "$receiver_port" --receiver "$receiver_uid" --folders "$folders" \
    --folder-files "$per_folder" --hold-entries >"$work/resume-sender.log" &
sender_pid=$!
# The first run lists the whole tree while the sender holds every file's
# read; it is stopped once the folder's database holds every entry.
recorded() {
    local db
    db=$(find "$work/resume/tasks_recv" -name '*.dirdb' 2>/dev/null | head -n 1)
    [[ -n $db ]] && sqlite3 -readonly "$db" 'select count(*) from dirtask' 2>/dev/null || echo 0
}
deadline=$(($(now_ms) + 1800 * 1000))
until (($(recorded) >= folders + folders * per_folder)); do
    (($(now_ms) < deadline)) || { echo "the first run did not record the tree" >&2; exit 1; }
    sleep 1
done
stop "$receiver_pid"
receiver_pid=
kill -USR1 "$sender_pid"
start_receiver resume-b "$work/resume" --resume
start=$(now_ms)
wait_event resume-b '.event == "done"' 7200 0.5
report resume-b resume "$start"
echo "        $(find "$work/resume-out/tree" -type f ! -name '*.downloading' | wc -l) of" \
    "$((folders * per_folder)) entries arrived"
stop "$sender_pid"
sender_pid=
echo "== load after: $(uptime | sed 's/.*load average: //')"
