#!/usr/bin/env bash
# Transfer benchmark: two devices (marlquin-device, Release build) on
# loopback, beside curl fetching the same bytes over HTTPS from nginx.
#
#   bench/transfer.sh [--skip-build] [--keep] [--rounds N]
#
# Prints, and never fails on, these figures (medians over the rounds, three
# by default), each beside its target in the last lines:
#   - a folder of 5,000 files of 4 KiB: the devices' files/s, from the
#     receiver's acceptance to the last file's final name, against curl's
#     files/s over one kept-alive connection (its whole run);
#   - one 1 GiB file: the devices' MB/s over the same span, against curl's;
#   - one 1 GiB file, the whole run: from the sender's offer to "done" on
#     both sides, against curl's whole run (its start to its end);
#   - the time from a device's start to its server listening, its keys made;
#   - the peak resident memory of the sending and the receiving device;
#   - where the devices' time goes, phase by phase.
# The sending device is started anew for each transfer, with its keys, as a
# user starts the application to send something.
#
# Everything runs inside a network namespace the script makes (root), so the
# devices' discovery broadcasts go nowhere. Needs about 3 GiB in $TMPDIR.
set -euo pipefail
cd "$(dirname "$0")/.."

skip_build=false
keep=false
rounds=3
args=("$@")
while [[ $# -gt 0 ]]; do
    case "$1" in
        --skip-build) skip_build=true ;;
        --keep) keep=true ;;
        --rounds) shift; rounds=${1:-}; [[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "--rounds needs a number" >&2; exit 2; } ;;
        *) echo "usage: $0 [--skip-build] [--keep] [--rounds N]" >&2; exit 2 ;;
    esac
    shift
done

source bench/lib.sh
bench_in_namespace "$skip_build" nginx curl openssl jq -- "${args[@]}"
device=$PWD/build-release/tests/tools/marlquin-device
[[ -x $device ]] || { echo "no Release build: run without --skip-build" >&2; exit 1; }
work=$(mktemp -d)
# nginx's worker serves the files as an unprivileged user.
chmod 755 "$work"
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    if $keep; then
        echo "kept: $work"
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT

# A free TCP port on 127.0.0.1 (in this namespace nothing else listens).
free_port() {
    local port
    for port in $(seq "$1" 65000); do
        ! (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null && { echo "$port"; return; }
    done
    return 1
}
rate() { awk -v n="$1" -v ms="$2" -v unit="$3" 'BEGIN { printf "%.1f", n / unit / (ms / 1000) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "== making the data"
src=$work/src
mkdir -p "$src/small"
head -c $((1024 * 1024 * 1024)) /dev/urandom >"$src/big.bin"
for i in $(seq -w 1 5000); do
    head -c 4096 /dev/urandom >"$src/small/f$i.bin"
done
sync

echo "== nginx"
nginx_dir=$work/nginx
mkdir -p "$nginx_dir/temp"
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 \
    -keyout "$nginx_dir/key.pem" -out "$nginx_dir/cert.pem" 2>/dev/null
nginx_port=$(free_port 24000)
cat >"$nginx_dir/nginx.conf" <<EOF
daemon off;
worker_processes 1;
pid $nginx_dir/nginx.pid;
error_log $nginx_dir/error.log;
events { worker_connections 64; }
http {
    access_log off;
    client_body_temp_path $nginx_dir/temp/body;
    proxy_temp_path $nginx_dir/temp/proxy;
    fastcgi_temp_path $nginx_dir/temp/fastcgi;
    uwsgi_temp_path $nginx_dir/temp/uwsgi;
    scgi_temp_path $nginx_dir/temp/scgi;
    keepalive_requests 100000;
    keepalive_timeout 60s;
    server {
        listen 127.0.0.1:$nginx_port ssl;
        ssl_certificate $nginx_dir/cert.pem;
        ssl_certificate_key $nginx_dir/key.pem;
        ssl_protocols TLSv1.2 TLSv1.3;
        root $src;
    }
}
EOF
nginx -p "$nginx_dir" -c "$nginx_dir/nginx.conf" &
pids+=($!)
until curl -sk -o /dev/null "https://127.0.0.1:$nginx_port/small/f0001.bin"; do sleep 0.05; done

# One round measures each of the four transfers once; the figures are the
# medians over the rounds, since other work on the machine moves single runs.
# Each prints the milliseconds of curl's whole run, from its start to its end.
curl_big_round() {
    local start
    start=$(now_ms)
    curl -fsk -o "$work/curl-big.bin" "https://127.0.0.1:$nginx_port/big.bin"
    echo $(($(now_ms) - start))
    cmp -s "$src/big.bin" "$work/curl-big.bin" || echo "curl did not fetch the 1 GiB file" >&2
    rm -f "$work/curl-big.bin"
}
curl_small_round() {
    local into=$work/curl-small$1 i start
    mkdir -p "$into"
    for i in $(seq -w 1 5000); do
        printf 'url = "https://127.0.0.1:%s/small%s/f%s.bin"\noutput = "%s/f%s.bin"\n' \
            "$nginx_port" "$1" "$i" "$into" "$i"
    done >"$work/curl-small.list"
    start=$(now_ms)
    curl -fsk --config "$work/curl-small.list"
    echo $(($(now_ms) - start))
    diff -rq "$src/small$1" "$into" >/dev/null || echo "curl did not fetch every small file" >&2
}

echo "== the devices"
port_a=$(free_port 22000)
port_b=$(free_port $((port_a + 1)))
"$device" --data "$work/A" --name sender --port "$port_a" >"$work/A.log" 2>"$work/A.err" &
pids+=($!)
"$device" --data "$work/B" --name receiver --port "$port_b" --accept-into "$work/out" \
    >"$work/B.log" 2>"$work/B.err" &
pid_b=$!
pids+=($pid_b)
# A new device makes its 4096-bit TLS key first.
wait_event A '.event == "started"' 120
wait_event B '.event == "started"' 120
# The sending device runs once per measurement; stop the one that only made its key.
kill -TERM "${pids[1]}"
wait "${pids[1]}" || true

# The time (ms since the epoch) at which the last file below $1 got its
# final name: a rename sets the file's change time.
renamed_at() {
    find "$1" -type f ! -name '*.downloading' -printf '%C@\n' | sort -n | tail -n 1 |
        awk '{ printf "%.0f", $1 * 1000 }'
}
# send <path>: one task from the start of the sending device to "done" on
# both sides. Nothing polls the received files meanwhile, so the script
# takes no processor time from the devices. Prints the times (ms since the
# epoch) of: the sender's start, its server listening, the offer, the
# receiver's acceptance, the last file's final name, "done" on the receiver
# and "done" on the sender; then the sender's peak resident memory (KiB).
send() {
    local path=$1 launch pid tid from
    from=$(($(wc -l <"$work/A.log") + 1))
    launch=$(now_ms)
    "$device" --data "$work/A" --port "$port_a" --send "127.0.0.1:$port_b" "$path" \
        >>"$work/A.log" 2>>"$work/A.err" &
    pid=$!
    wait "$pid" || echo "the sending device ended with $?" >&2
    # This run's lines of the sender's log.
    mine() { tail -n "+$from" "$work/A.log" | jq -cR "fromjson? | select($1)"; }
    tid=$(mine '.event == "offer"' | head -n 1 | jq -r .task)
    wait_event B ".event == \"done\" and .task == \"$tid\"" 120
    local listening offer_a offer_b accepted done_a done_b
    listening=$(mine '.event == "started"' | head -n 1 | jq .t)
    offer_a=$(mine '.event == "offer"' | head -n 1 | jq .t)
    offer_b=$(events B ".event == \"offer\" and .task == \"$tid\"" | head -n 1 | jq .t)
    accepted=$(events B ".event == \"accepted\" and .task == \"$tid\"" | head -n 1 | jq .t)
    done_b=$(events B ".event == \"done\" and .task == \"$tid\"" | head -n 1 | jq .t)
    done_a=$(mine ".event == \"done\" and .task == \"$tid\"" | head -n 1 | jq .t)
    # The sender emits its offer once the receiver has answered the request;
    # the receiver emits it as it takes the offer in: the earlier of the two.
    echo "$launch $listening $((offer_a < offer_b ? offer_a : offer_b)) $accepted" \
        "$(renamed_at "$work/out/$(basename "$path")") $done_b $done_a" \
        "$(mine '.event == "stopped"' | tail -n 1 | jq .max_rss_kib)"
}

declare -a curl_big_ms dev_big_ms whole_big_ms curl_small_ms dev_small_ms listen_ms
declare -a big_offer_ms big_report_b_ms big_report_a_ms
declare -a small_offer_ms small_report_b_ms small_report_a_ms start_offer_ms
rss_a=0
record_phases() {
    local kind=$1 launch=$2 listening=$3 offer=$4 accepted=$5 arrived=$6 done_b=$7 done_a=$8
    listen_ms+=($((listening - launch)))
    start_offer_ms+=($((offer - listening)))
    if [[ $kind == big ]]; then
        dev_big_ms+=($((arrived - accepted)))
        whole_big_ms+=($(((done_a > done_b ? done_a : done_b) - offer)))
        big_offer_ms+=($((accepted - offer)))
        big_report_b_ms+=($((done_b - arrived)))
        big_report_a_ms+=($((done_a - arrived)))
    else
        dev_small_ms+=($((arrived - accepted)))
        small_offer_ms+=($((accepted - offer)))
        small_report_b_ms+=($((done_b - arrived)))
        small_report_a_ms+=($((done_a - arrived)))
    fi
}
for round in $(seq 1 "$rounds"); do
    echo "== round $round of $rounds ($(uptime | sed 's/.*load/load/'))"
    # Each round's folder is new, so no round works in a folder emptied just before.
    cp -r "$src/small" "$src/small$round"
    curl_big_ms+=("$(curl_big_round)")
    read -r launch listening offer accepted arrived done_b done_a rss < <(send "$src/big.bin")
    record_phases big "$launch" "$listening" "$offer" "$accepted" "$arrived" "$done_b" "$done_a"
    rss_a=$((rss > rss_a ? rss : rss_a))
    cmp -s "$src/big.bin" "$work/out/big.bin" || echo "the received 1 GiB file differs" >&2
    rm -f "$work/out/big.bin"
    curl_small_ms+=("$(curl_small_round "$round")")
    read -r launch listening offer accepted arrived done_b done_a rss < <(send "$src/small$round")
    record_phases small "$launch" "$listening" "$offer" "$accepted" "$arrived" "$done_b" "$done_a"
    rss_a=$((rss > rss_a ? rss : rss_a))
    diff -rq "$src/small$round" "$work/out/small$round" >/dev/null ||
        echo "the received folder differs" >&2
done
load_after=$(uptime | sed 's/.*load average: //')

kill -TERM "$pid_b"
wait "$pid_b" || true
pids=("${pids[0]}")
rss_b=$(events B '.event == "stopped"' | tail -n 1 | jq .max_rss_kib)

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
gib=$((1024 * 1024 * 1024))

dev_big=$(rate "$gib" "$(median "${dev_big_ms[@]}")" 1000000)
curl_big_rate=$(rate "$gib" "$(median "${curl_big_ms[@]}")" 1000000)
dev_small=$(rate 5000 "$(median "${dev_small_ms[@]}")" 1)
curl_small=$(rate 5000 "$(median "${curl_small_ms[@]}")" 1)
whole=$(median "${whole_big_ms[@]}")
curl_whole=$(median "${curl_big_ms[@]}")
echo
echo "milliseconds per round:"
echo "  curl 1 GiB whole run             ${curl_big_ms[*]}"
echo "  devices 1 GiB, accepted to saved ${dev_big_ms[*]}"
echo "  devices 1 GiB, offer to done     ${whole_big_ms[*]}"
echo "  curl 5,000 files whole run       ${curl_small_ms[*]}"
echo "  devices 5,000 files              ${dev_small_ms[*]}"
echo "  start to listening (sender)      ${listen_ms[*]}"
echo "where the devices' time goes (medians, ms):"
echo "  sender's start to listening $(median "${listen_ms[@]}"), listening to its offer $(median "${start_offer_ms[@]}")"
echo "  1 GiB: offer to accepted $(median "${big_offer_ms[@]}"), accepted to saved $(median "${dev_big_ms[@]}")," \
    "saved to done on the receiver $(median "${big_report_b_ms[@]}"), on the sender $(median "${big_report_a_ms[@]}")"
echo "  5,000 files: offer to accepted $(median "${small_offer_ms[@]}"), accepted to saved $(median "${dev_small_ms[@]}")," \
    "saved to done on the receiver $(median "${small_report_b_ms[@]}"), on the sender $(median "${small_report_a_ms[@]}")"
echo "load average after the rounds: $load_after ($(nproc) processors)"
echo "medians over $rounds rounds            devices        curl+nginx     ratio (target)"
printf '5,000 files of 4 KiB             %8s f/s   %8s f/s   %s (>= 1.0)\n' \
    "$dev_small" "$curl_small" "$(ratio "$dev_small" "$curl_small")"
printf '1 GiB file                       %8s MB/s  %8s MB/s  %s\n' \
    "$dev_big" "$curl_big_rate" "$(ratio "$dev_big" "$curl_big_rate")"
printf '1 GiB, offer to done on both     %8s ms    %8s ms    %s (>= 0.95)\n' \
    "$whole" "$curl_whole" "$(ratio "$curl_whole" "$whole")"
printf 'start to listening (keys made)   %8s ms                        (<= 100 ms)\n' \
    "$(median "${listen_ms[@]}")"
printf 'peak resident memory             sender %d MiB, receiver %d MiB   (each < 100 MiB)\n' \
    $((rss_a / 1024)) $((rss_b / 1024))
