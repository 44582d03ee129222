#!/usr/bin/env bash
# The application ends cleanly on SIGTERM and SIGINT: it stops its servers
# and then its engine, also in the middle of a transfer, and exits with
# status 0 (in the sanitizer build: with nothing to report).
#
#   app_quit_test.sh <marlquin-device> <tls fixture dir> <marlquin>
source "$(dirname "$0")/lib.sh"
e2e_begin "$@"
app=${3:?usage: $0 <marlquin-device> <tls fixture dir> <marlquin>}

src=$work/src
out=$work/out
mkdir -p "$src"
head -c $((25 * MiB)) /dev/urandom >"$src/big.bin"

# The application's device record and its shared file, written into its
# data directory by the device tool.
start_device app 21001 --share "$src/big.bin"
stop_device app
# Past 4 MiB the file crawls: the fetch is still under way when the
# application is told to end.
hold_loopback_after $((4 * MiB))

listening() {
    (exec 3<>/dev/tcp/127.0.0.1/21001) 2>/dev/null
}

start_app() {
    MARLQUIN_DATA_DIR=$(data_dir app) QT_QPA_PLATFORM=offscreen "$app" \
        >>"$work/app.log" 2>>"$work/app.err" &
    device_pid[app]=$!
    local deadline=$(($(now_ms) + 60000))
    until listening; do
        (($(now_ms) < deadline)) || fail "the application did not listen on its port"
        kill -0 "${device_pid[app]}" 2>/dev/null || fail "the application ended at its start"
        sleep 0.1
    done
}

for signal in TERM INT; do
    start_app
    if [[ $signal == TERM ]]; then
        rm -rf "$out"
        launch B 21002 --fetch-shared 127.0.0.1:21001 --into "$out"
        wait_for_temporary_size "$out/big.bin" $((2 * MiB)) 60 ||
            fail_short_of B "$out" "the transfer did not get under way"
    fi
    kill "-$signal" "${device_pid[app]}"
    wait_exit app 30
    [[ $exit_status == 0 ]] || fail "SIG$signal ended the application with status $exit_status"
    ! listening || fail "the port still takes connections after SIG$signal"
    [[ $signal != TERM ]] || [[ ! -e $out/big.bin ]] ||
        fail "the transfer ended before the application did"
    echo "ok: SIG$signal stopped the application with status 0"
done
kill_device B 2>/dev/null
echo PASS
