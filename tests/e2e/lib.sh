# Shared by the end-to-end tests: real marlquin-device processes on
# 127.0.0.1, each with its own data directory, inside one network namespace
# that the test makes for itself, so discovery's broadcasts go nowhere.
#
# A test script sources this file and calls `e2e_begin "$@"` first; its
# arguments are the device program and the folder of the test TLS identity.
# Exit 77 means skipped (no network namespace here), except under CI=true,
# where that is a failure.
#
# Killed by ctest at its time limit, a test runs no trap: its work folder is
# below its TMPDIR and its named namespaces are noted there, and ctest's
# clean-up step removes both (tests/support/test-tmp.sh).

set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../support/leftovers.sh"

E2E_DEVICE=
E2E_TLS_DIR=
work=
declare -A device_pid=()
declare -A device_port=()
# The named network namespace a device runs in; none: the test's own.
declare -A device_netns=()
# Named namespaces the test made, removed on exit.
made_netns=()

e2e_skip() {
    if [[ "${CI:-}" == true ]]; then
        echo "FAIL: $* (CI=true needs network namespaces)"
        exit 1
    fi
    echo "SKIP: $*"
    exit 77
}

fail() {
    echo "FAIL: $*"
    local log
    for log in "$work"/*.log "$work"/*.err; do
        [[ -s $log ]] || continue
        echo "--- $log"
        tail -n 40 "$log"
    done
    exit 1
}

now_ms() {
    echo $(($(date +%s%N) / 1000000))
}

# e2e_begin <marlquin-device> <tls fixture dir> [script args...]: enters a
# network namespace of its own (running the script again inside it), brings
# lo up and makes the work folder, removed again on exit.
e2e_begin() {
    E2E_DEVICE=${1:?usage: $0 <marlquin-device> <tls fixture dir>}
    E2E_TLS_DIR=${2:?usage: $0 <marlquin-device> <tls fixture dir>}
    if [[ -z "${MARLQUIN_E2E_NAMESPACE:-}" ]]; then
        [[ $(id -u) == 0 ]] || e2e_skip "making a network namespace needs root"
        command -v unshare >/dev/null || e2e_skip "the unshare command is missing"
        command -v ip >/dev/null || e2e_skip "the ip command is missing"
        command -v jq >/dev/null || e2e_skip "the jq command is missing"
        unshare --net true 2>/dev/null || e2e_skip "cannot create a network namespace"
        MARLQUIN_E2E_NAMESPACE=1 exec unshare --net bash "$0" "$@"
    fi
    ip link set lo up || fail "cannot bring lo up"
    work=$(mktemp -d)
    trap e2e_cleanup EXIT
}

# e2e_begin_named <marlquin-device> <tls fixture dir>: for tests that make
# named network namespaces of their own (add_netns) instead of entering one.
e2e_begin_named() {
    E2E_DEVICE=${1:?usage: $0 <marlquin-device> <tls fixture dir>}
    E2E_TLS_DIR=${2:?usage: $0 <marlquin-device> <tls fixture dir>}
    [[ $(id -u) == 0 ]] || e2e_skip "making network namespaces needs root"
    command -v ip >/dev/null || e2e_skip "the ip command is missing"
    command -v jq >/dev/null || e2e_skip "the jq command is missing"
    work=$(mktemp -d)
    trap e2e_cleanup EXIT
}

add_netns() {
    made_netns+=("$1")
    make_netns "$1" || e2e_skip "cannot create network namespace $1"
    ip -n "$1" link set lo up || fail "lo up in $1"
}

e2e_cleanup() {
    local name
    for name in "${!device_pid[@]}"; do
        kill -KILL "${device_pid[$name]}" 2>/dev/null
        wait "${device_pid[$name]}" 2>/dev/null
    done
    for name in "${made_netns[@]}"; do
        delete_netns "$name"
    done
    [[ -n "${E2E_KEEP:-}" ]] || rm -rf "$work"
}

# hold_loopback_after <bytes>: from now on lo carries about <bytes> at full
# speed and then only a trickle (a token bucket whose burst is <bytes>). A
# transfer that passes the mark then needs minutes for the rest, so a test
# that acts once it saw the mark passed (bytes written) acts before the
# transfer can end, however slowly the test itself runs; the trickle keeps
# every connection alive meanwhile, and lets new ones in: what a test waits
# for may come before the mark or after it, in whatever order a busy machine
# runs it.
hold_loopback_after() {
    command -v tc >/dev/null || e2e_skip "the tc command is missing"
    release_loopback
    # Small send buffers. The bucket's queue holds what each connection has
    # written and not yet had acknowledged, and a connection opened in the
    # trickle waits behind all of it at every step of its handshake: with
    # 16 KiB per connection the handshake ends within a second, well inside
    # the client's 5 s connect limit. And a sender finds room for its next
    # write within a second, long before a peer gives up waiting.
    echo "4096 16384 16384" >/proc/sys/net/ipv4/tcp_wmem ||
        e2e_skip "cannot set the send buffers of the test's namespace"
    tc qdisc add dev lo root tbf rate 1mbit burst "$1" latency 1s ||
        e2e_skip "cannot hold the loopback (tc tbf)"
}

# Lets lo carry everything at full speed again.
release_loopback() {
    tc qdisc del dev lo root 2>/dev/null
    true
}

# Bytes that went over lo so far (both directions: each packet once).
loopback_bytes() {
    awk -F'[: ]+' '$2 == "lo" { print $3 }' /proc/net/dev
}

# data_dir <name>: the device's data directory, holding the shared test
# identity so no device spends seconds on a new 4096-bit key.
data_dir() {
    local dir=$work/$1
    if [[ ! -d $dir ]]; then
        mkdir -p "$dir" && chmod 700 "$dir"
        install -m 600 "$E2E_TLS_DIR/cert.pem" "$dir/tls_cert.pem"
        install -m 600 "$E2E_TLS_DIR/key.pem" "$dir/tls_key.pem"
    fi
    echo "$dir"
}

# launch <name> <port> [options...]: runs device <name> in the background,
# its lines in $work/<name>.log (appended, so restarts keep earlier lines).
launch() {
    local name=$1 port=$2
    shift 2
    device_port[$name]=$port
    local prefix=()
    [[ -z "${device_netns[$name]:-}" ]] || prefix=(ip netns exec "${device_netns[$name]}")
    "${prefix[@]}" "$E2E_DEVICE" --data "$(data_dir "$name")" --name "$name" --port "$port" "$@" \
        >>"$work/$name.log" 2>>"$work/$name.err" &
    device_pid[$name]=$!
}

# start_device <name> <port> [options...]: launches it and waits until it
# listens.
start_device() {
    local name=$1
    local before
    before=$(count_events "$name" '.event == "started"')
    launch "$@"
    wait_for_count "$name" '.event == "started"' $((before + 1)) 30 ||
        fail "device $name did not start"
}

# events <name> <jq condition>: the device's lines that meet the condition,
# one compact JSON object per line (a line still being written is skipped).
events() {
    jq -cR "fromjson? | select($2)" "$work/$1.log" 2>/dev/null
}

count_events() {
    events "$1" "$2" | wc -l
}

# wait_for <name> <jq condition> <seconds>: true once such a line exists.
wait_for() {
    wait_for_count "$1" "$2" 1 "$3"
}

wait_for_count() {
    local deadline=$(($(now_ms) + $4 * 1000))
    while (($(count_events "$1" "$2") < $3)); do
        (($(now_ms) < deadline)) || return 1
        sleep 0.05
    done
}

# wait_until <seconds> <command...>: until the command succeeds; 1 when it
# still fails at the deadline.
wait_until() {
    local deadline=$(($(now_ms) + $1 * 1000))
    shift
    until "$@"; do
        (($(now_ms) < deadline)) || return 1
        sleep 0.02
    done
}

# The first value of `field` among the lines that meet the condition.
event_field() {
    events "$1" "$2" | head -n 1 | jq -r ".$3"
}

# wait_exit <name> <seconds>: waits for the device's own end and sets
# `exit_status`; fails the test when it still runs at the deadline.
exit_status=
wait_exit() {
    local name=$1 pid=${device_pid[$1]}
    local deadline=$(($(now_ms) + $2 * 1000))
    while kill -0 "$pid" 2>/dev/null; do
        (($(now_ms) < deadline)) || fail "device $name did not end within $2 s"
        sleep 0.05
    done
    exit_status=0
    wait "$pid" || exit_status=$?
    unset "device_pid[$name]"
}

# stop_device <name>: SIGTERM, then the device must stop cleanly.
stop_device() {
    kill -TERM "${device_pid[$1]}" 2>/dev/null
    wait_exit "$1" 30
    [[ $exit_status == 0 ]] || fail "device $1 stopped with status $exit_status"
}

kill_device() {
    kill -KILL "${device_pid[$1]}" 2>/dev/null
    wait "${device_pid[$1]}" 2>/dev/null
    unset "device_pid[$1]"
}

# resume_and_wait <receiver> <tid> <runs>: starts the receiver's unfinished
# tasks again (SIGUSR1; it runs with --accept-into) and waits until task
# <tid> has ended <runs> times in all; `last_done` is then that last line.
last_done=
resume_and_wait() {
    kill -USR1 "${device_pid[$1]}"
    wait_for_count "$1" ".event == \"done\" and .task == \"$2\"" "$3" 60 ||
        fail "task $2 did not end"
    last_done=$(events "$1" ".event == \"done\" and .task == \"$2\"" | tail -n 1)
}

# dump <name>: the device's stored tasks (run while it is stopped), one
# JSON object per line, in $work/<name>.dump.
dump() {
    try_dump "$1" || fail "cannot dump the tasks of $1"
}

# try_dump <name>: the same, but 1 when the dump fails.
try_dump() {
    "$E2E_DEVICE" --data "$work/$1" --dump-tasks >"$work/$1.dump" 2>>"$work/$1.err"
}

# dumped <name> <jq expression over the array of dumped tasks>
dumped() {
    jq -s -c "$2" "$work/$1.dump"
}

# expect_dumped <name> <jq condition over the array of dumped tasks> <what>
expect_dumped() {
    [[ $(dumped "$1" "$2") == true ]] || {
        echo "--- $1.dump"
        cat "$work/$1.dump"
        fail "$3"
    }
}

# same_tree <source> <copy>: both hold the same names, kinds and bytes.
same_tree() {
    local a=$1 b=$2
    diff <(cd "$a" && find . -printf '%y %p\n' | sort) \
        <(cd "$b" && find . -printf '%y %p\n' | sort) ||
        fail "$b does not hold the names of $a"
    diff <(cd "$a" && find . -type f -exec sha256sum {} + | sort -k 2) \
        <(cd "$b" && find . -type f -exec sha256sum {} + | sort -k 2) ||
        fail "$b does not hold the bytes of $a"
}

same_file() {
    [[ $(sha256sum <"$1") == $(sha256sum <"$2") ]] || fail "$2 differs from $1"
}

# file_size <path>: its size in bytes, 0 when it does not exist.
file_size() {
    stat -c %s "$1" 2>/dev/null || echo 0
}

# temporary_of <target>: the temporary file that a download of <target>
# writes ("<name>.<tag>.downloading", the tag its transfer's own), or
# nothing while there is none.
temporary_of() {
    local found=("$1".*.downloading)
    [[ -e ${found[0]} ]] && echo "${found[0]}"
}

# wait_for_temporary_size <target> <bytes> <seconds>: until the download of
# <target> holds that many bytes.
wait_for_temporary_size() {
    local deadline=$(($(now_ms) + $3 * 1000))
    while (($(file_size "$(temporary_of "$1")") < $2)); do
        (($(now_ms) < deadline)) || return 1
        sleep 0.02
    done
}

# fail_short_of <receiver> <save folder> <what>: fails a test whose transfer
# did not reach the point it waited for, and says why: the files that the
# receiver's task failed, each with its error, and what the save folder held.
# Every device is killed first, as the dump needs the receiver stopped.
fail_short_of() {
    local receiver=$1 out=$2 what=$3 name
    for name in "${!device_pid[@]}"; do
        kill_device "$name"
    done
    release_loopback
    local held failed
    held=$(find "$out" -type f -printf '  %P (%s bytes)\n' 2>/dev/null | sort | cat -v)
    if try_dump "$receiver"; then
        failed=$(jq -rs '.[] | select(.store == "recv") | .remote_name as $from | .files[]
            | select(.status == -1) | "  \(.name) (from \($from)): \(.error)"' \
            "$work/$receiver.dump" | cat -v) || failed="  (its task dump does not read)"
    else
        failed="  (its tasks could not be dumped)"
    fi
    fail "$what
The received tasks of $receiver failed these files:
${failed:-  none}
Its save folder held:
${held:-  nothing}"
}

# The files a task of these tests sends: an empty file, one of 25 MiB, one
# whose name needs escaping in URLs, and a folder tree with an empty folder.
make_sources() {
    local src=$1
    mkdir -p "$src/tree/sub/deeper" "$src/tree/empty folder"
    : >"$src/empty.txt"
    head -c $((25 * 1024 * 1024)) /dev/urandom >"$src/big.bin"
    printf 'notes\n' >"$src/notes 100% #1?.txt"
    printf 'a\n' >"$src/tree/a.txt"
    head -c 70000 /dev/urandom >"$src/tree/sub/b.bin"
    printf 'c\n' >"$src/tree/sub/deeper/c.txt"
}

# expect_sources_arrived <src> <out>: the files of make_sources that the
# tests send arrived byte for byte, and no temporary file is left.
expect_sources_arrived() {
    same_file "$1/empty.txt" "$2/empty.txt"
    same_file "$1/big.bin" "$2/big.bin"
    same_tree "$1/tree" "$2/tree"
    [[ -z $(find "$2" -name '*.downloading') ]] || fail "temporary files were left"
}

# expect_both_complete <tid> <files> [sender] [receiver]: dumps the stopped
# devices (A and B unless named) and checks that the sender's sent task and
# the receiver's received task `tid` hold `files` files, all done, with the
# counters and rows to match.
expect_both_complete() {
    local sender=${3:-A} receiver=${4:-B}
    dump "$sender"
    dump "$receiver"
    local complete=".task == \"$1\" and .total == $2 and .successes == $2 and .failed == 0
        and .row.status == 1 and .row.progress_desc == \"Files: $2 / $2\" and .row.error == \"\"
        and (.files | length == $2 and all(.status == 1))"
    expect_dumped "$sender" "map(select(.store == \"send\" and $complete)) | length == 1" \
        "$sender's sent task is not complete"
    expect_dumped "$receiver" "map(select(.store == \"recv\" and $complete)) | length == 1" \
        "$receiver's received task is not complete"
}

readonly MiB=$((1024 * 1024))
