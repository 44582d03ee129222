#!/usr/bin/env bash
# Two devices send different files of one name into one folder of a third,
# and both are cut off part way. When the first sender is back, its task
# resumes with its own bytes only and the file is its file, byte for byte;
# the second's bytes wait in a temporary file of their own and arrive under
# a free name once the second is back too.
#
#   same_name_test.sh <marlquin-device> <tls fixture dir>
source "$(dirname "$0")/lib.sh"
e2e_begin "$@"

out=$work/out
for sender in A C; do
    mkdir -p "$work/src$sender"
    head -c $((25 * MiB)) /dev/urandom >"$work/src$sender/f.bin"
done

# the_other_temporary <known>: the temporary file of f.bin that is not <known>.
the_other_temporary() {
    local candidate
    for candidate in "$out"/f.bin.*.downloading; do
        [[ -e $candidate && $candidate != "$1" ]] && echo "$candidate"
    done
}

# send_and_cut <sender> <port> <known temporary>: the sender offers its
# f.bin to B and is killed once its own temporary file at B holds 12 MiB
# (past the first 10 MiB chunk, which B commits); past 14 MiB the file
# crawls, so it is still under way then. Sets `tid` and `temporary`.
send_and_cut() {
    local sender=$1 port=$2 known=$3
    hold_loopback_after $((14 * MiB))
    start_device "$sender" "$port" --send 127.0.0.1:21102 "$work/src$sender/f.bin"
    wait_for "$sender" '.event == "offer" and .from_me' 30 || fail "$sender made no offer"
    tid=$(event_field "$sender" '.event == "offer" and .from_me' task)
    local deadline=$(($(now_ms) + 60000))
    temporary=
    while [[ -z $temporary ]] || (($(file_size "$temporary") < 12 * MiB)); do
        (($(now_ms) < deadline)) ||
            fail_short_of B "$out" "the transfer of $sender did not get under way"
        temporary=$(the_other_temporary "$known")
        sleep 0.02
    done
    kill_device "$sender"
    release_loopback
    wait_for B ".event == \"done\" and .task == \"$tid\" and .status == -1" 60 ||
        fail "B's task from $sender did not fail without its sender"
}

start_device B 21102 --accept-into "$out"
send_and_cut A 21101 ""
tidA=$tid
temporaryA=$temporary
send_and_cut C 21103 "$temporaryA"
tidC=$tid
temporaryC=$temporary
[[ ! -e $out/f.bin ]] || fail "a transfer ended before it could be interrupted"
echo "ok: both transfers were cut, into temporary files of their own"

# A is back; both tasks are started again, and only A's can go on.
start_device A 21101
resume_and_wait B "$tidA" 2
[[ $(jq .status <<<"$last_done") == 1 ]] || fail "A's task did not complete: $last_done"
wait_for_count B ".event == \"done\" and .task == \"$tidC\"" 2 60 ||
    fail "C's task did not end again"
same_file "$work/srcA/f.bin" "$out/f.bin"
# C's start cut its file to the offset C's task had committed; what is left
# is C's.
cmp -s -n "$(file_size "$temporaryC")" "$temporaryC" "$work/srcC/f.bin" ||
    fail "C's temporary file holds other bytes"
echo "ok: A's file holds A's bytes alone"

start_device C 21103
resume_and_wait B "$tidC" 3
[[ $(jq .status <<<"$last_done") == 1 ]] || fail "C's task did not complete: $last_done"
same_file "$work/srcC/f.bin" "$out/f (1).bin"
same_file "$work/srcA/f.bin" "$out/f.bin"
[[ -z $(find "$out" -name '*.downloading') ]] || fail "temporary files were left"
stop_device A
stop_device C
stop_device B
echo PASS
