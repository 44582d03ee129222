#!/usr/bin/env bash
# Transfer benchmark: two devices (marlquin-device, Release build) on
# loopback, beside curl fetching the same bytes over HTTPS from nginx.
#
#   bench/transfer.sh [--skip-build] [--keep]
#
# Prints, and never fails on, these figures (medians over three rounds):
#   - one 1 GiB file: the devices' MB/s, curl's MB/s from nginx, the ratio;
#   - a folder of 5,000 files of 4 KiB: the devices' files/s, curl's files/s
#     over one kept-alive connection, the ratio;
#   - the peak resident memory of the sending and the receiving device.
# A device's time runs from the receiver's acceptance of the offer to the
# moment the last file has its final name, so the engine's once-a-second
# task notices do not count.
#
# Everything runs inside a network namespace the script makes (root), so the
# devices' discovery broadcasts go nowhere. Needs about 3 GiB in $TMPDIR.
set -euo pipefail
cd "$(dirname "$0")/.."

skip_build=false
keep=false
for arg in "$@"; do
    case "$arg" in
        --skip-build) skip_build=true ;;
        --keep) keep=true ;;
        *) echo "usage: $0 [--skip-build] [--keep]" >&2; exit 2 ;;
    esac
done

source bench/lib.sh
bench_in_namespace "$skip_build" nginx curl openssl jq -- "$@"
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

now_ms() { echo $(($(date +%s%N) / 1000000)); }
# A free TCP port on 127.0.0.1 (in this namespace nothing else listens).
free_port() {
    local port
    for port in $(seq "$1" 65000); do
        ! (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null && { echo "$port"; return; }
    done
    return 1
}
events() { jq -cR "fromjson? | select($2)" "$work/$1.log" 2>/dev/null; }
wait_event() {
    local deadline=$(($(now_ms) + $3 * 1000))
    until [[ -n $(events "$1" "$2" | head -n 1) ]]; do
        (($(now_ms) < deadline)) || { echo "timed out waiting for $1: $2" >&2; exit 1; }
        sleep 0.01
    done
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
curl_big_round() {
    local seconds
    seconds=$(curl -fsk -o "$work/curl-big.bin" -w '%{time_total}' "https://127.0.0.1:$nginx_port/big.bin")
    cmp -s "$src/big.bin" "$work/curl-big.bin" || echo "curl did not fetch the 1 GiB file" >&2
    rm -f "$work/curl-big.bin"
    awk -v s="$seconds" 'BEGIN { printf "%d", s * 1000 }'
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

# send <path> <finished test>: times one task from its acceptance to the
# moment `finished` holds; prints the milliseconds and the sender's peak RSS.
send() {
    local path=$1 finished=$2 accepted_before
    accepted_before=$(events B '.event == "accepted"' | wc -l)
    "$device" --data "$work/A" --port "$port_a" --send "127.0.0.1:$port_b" "$path" \
        >>"$work/A.log" 2>>"$work/A.err" &
    local pid=$!
    until (($(events B '.event == "accepted"' | wc -l) > accepted_before)); do sleep 0.005; done
    local accepted
    accepted=$(events B '.event == "accepted"' | tail -n 1 | jq .t)
    until $finished; do sleep 0.005; done
    local done_at
    done_at=$(now_ms)
    wait "$pid" || echo "the sending device ended with $?" >&2
    echo "$((done_at - accepted)) $(events A '.event == "stopped"' | tail -n 1 | jq .max_rss_kib)"
}
big_arrived() { [[ -e $work/out/big.bin ]]; }
small_arrived() {
    (($(find "$work/out/small$round" -type f ! -name '*.downloading' 2>/dev/null | wc -l) >= 5000))
}

rounds=3
rss_a=0
declare -a curl_big_ms dev_big_ms curl_small_ms dev_small_ms
for round in $(seq 1 "$rounds"); do
    echo "== round $round of $rounds"
    # Each round's folder is new, so no round works in a folder emptied just before.
    cp -r "$src/small" "$src/small$round"
    curl_big_ms+=("$(curl_big_round)")
    read -r ms rss < <(send "$src/big.bin" big_arrived)
    dev_big_ms+=("$ms")
    rss_a=$((rss > rss_a ? rss : rss_a))
    cmp -s "$src/big.bin" "$work/out/big.bin" || echo "the received 1 GiB file differs" >&2
    rm -f "$work/out/big.bin"
    curl_small_ms+=("$(curl_small_round "$round")")
    read -r ms rss < <(send "$src/small$round" small_arrived)
    dev_small_ms+=("$ms")
    rss_a=$((rss > rss_a ? rss : rss_a))
    diff -rq "$src/small$round" "$work/out/small$round" >/dev/null ||
        echo "the received folder differs" >&2
done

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
echo
echo "milliseconds per round: devices 1 GiB ${dev_big_ms[*]}; curl 1 GiB ${curl_big_ms[*]};" \
    "devices 5,000 files ${dev_small_ms[*]}; curl 5,000 files ${curl_small_ms[*]}"
echo "medians over $rounds rounds     devices        curl+nginx     ratio (target)"
printf '1 GiB file                %8s MB/s  %8s MB/s  %s (>= 0.8)\n' \
    "$dev_big" "$curl_big_rate" "$(ratio "$dev_big" "$curl_big_rate")"
printf '5,000 files of 4 KiB      %8s f/s   %8s f/s   %s (>= 0.5)\n' \
    "$dev_small" "$curl_small" "$(ratio "$dev_small" "$curl_small")"
printf 'peak resident memory      sender %d MiB, receiver %d MiB (each < 200 MiB)\n' \
    $((rss_a / 1024)) $((rss_b / 1024))
