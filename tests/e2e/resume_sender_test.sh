#!/usr/bin/env bash
# The sender is killed (SIGKILL) in the middle of a task: the receiver's task
# ends with failures. The sender is started again, and once the receiver's
# task is started again it pulls the rest, from its committed offsets, and
# both tasks complete with every byte identical.
#
#   resume_sender_test.sh <marlquin-device> <tls fixture dir>
source "$(dirname "$0")/lib.sh"
e2e_begin "$@"

src=$work/src
out=$work/out
make_sources "$src"
# Past 14 MiB the 25 MiB file crawls: it is still under way when A goes.
hold_loopback_after $((14 * MiB))

start_device B 21002 --accept-into "$out"
start_device A 21001 --password pa --send 127.0.0.1:21002 \
    "$src/empty.txt" "$src/big.bin" "$src/tree"
wait_for A '.event == "offer" and .from_me' 30 || fail "A made no offer"
tid=$(event_field A '.event == "offer" and .from_me' task)
# The sender goes as soon as the large file is under way, whether or not it
# heard of the small files: a report it missed while it was down is made
# again when the receiver starts the task again.
wait_for_temporary_size "$out/big.bin" $((12 * MiB)) 60 ||
    fail_short_of B "$out" "the transfer did not get under way"
kill_device A
release_loopback

wait_for B ".event == \"done\" and .task == \"$tid\"" 60 ||
    fail "B's task did not end when its sender went"
[[ $(event_field B ".event == \"done\" and .task == \"$tid\"" status) == -1 ]] ||
    fail "B's task should have failed without its sender"
[[ ! -e $out/big.bin ]] || fail "the transfer ended before it could be interrupted"
echo "ok: the receiver's task failed without its sender"

# The same device again, without the offer: it only serves.
start_device A 21001 --password pa
before=$(loopback_bytes)
kill -USR1 "${device_pid[B]}"
wait_for B ".event == \"resumed\" and .task == \"$tid\"" 10 || fail "B did not start the task again"
wait_for_count B ".event == \"done\" and .task == \"$tid\"" 2 60 ||
    fail "the restarted task did not end"
moved=$(($(loopback_bytes) - before))
[[ $(events B ".event == \"done\" and .task == \"$tid\"" | tail -n 1 | jq .status) == 1 ]] ||
    fail "the restarted task ended with failures"
wait_for A ".event == \"done\" and .task == \"$tid\" and .status == 1" 30 ||
    fail "the restarted sender did not see its task complete"
stop_device A
stop_device B

# The large file resumes at its committed offset (a multiple of the 10 MiB
# chunk, at least one of them), so no more than 15 MiB and the small rest
# travel again; from 0 it would be 25 MiB.
((moved < 18 * MiB)) || fail "$moved bytes moved after the restart"
echo "ok: $moved bytes moved after the restart"

expect_sources_arrived "$src" "$out"
expect_both_complete "$tid" 3
echo PASS
