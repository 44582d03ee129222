#!/usr/bin/env bash
# The receiver is killed (SIGKILL) in the middle of a task and started again:
# the task resumes from the offsets it had committed, so the bytes before
# them do not travel again, and completes with every byte identical.
#
#   resume_receiver_test.sh <marlquin-device> <tls fixture dir>
source "$(dirname "$0")/lib.sh"
e2e_begin "$@"

src=$work/src
out=$work/out
make_sources "$src"
# Past 14 MiB the 25 MiB file crawls: it is still under way when B goes.
hold_loopback_after $((14 * MiB))

start_device B 21002 --accept-into "$out"
launch A 21001 --send 127.0.0.1:21002 "$src/empty.txt" "$src/big.bin" "$src/tree"
# Past the first 10 MiB chunk, which the receiver commits as it ends.
wait_for_temporary_size "$out/big.bin" $((12 * MiB)) 60 ||
    fail_short_of B "$out" "the transfer did not get under way"
kill_device B
release_loopback
[[ ! -e $out/big.bin ]] || fail "the transfer ended before it could be interrupted"

dump B
tid=$(dumped B 'map(select(.store == "recv")) | .[0].task' | jq -r .)
committed=$(dumped B 'map(select(.store == "recv")) | .[0].files[] | select(.name == "big.bin")
    | select(.status == 0) | .offset')
[[ -n $committed ]] && ((committed >= 10 * MiB && committed % (10 * MiB) == 0)) ||
    fail "the killed receiver committed ${committed:-nothing} for the large file"
echo "ok: the killed receiver had committed $committed bytes"

before=$(loopback_bytes)
start_device B 21002 --accept-into "$out" --resume
wait_for B ".event == \"resumed\" and .task == \"$tid\"" 10 || fail "B did not resume the task"
wait_for B ".event == \"done\" and .task == \"$tid\"" 60 || fail "the resumed task did not end"
moved=$(($(loopback_bytes) - before))
[[ $(event_field B ".event == \"done\" and .task == \"$tid\"" status) == 1 ]] ||
    fail "the resumed task ended with failures"
wait_exit A 60
[[ $exit_status == 0 ]] || fail "the sender ended with $exit_status"
stop_device B

# From the committed offset on: the rest of the file and a little more for
# the requests, the folder and the reports; from 0 it would be 25 MiB.
rest=$((25 * MiB - committed))
((moved < rest + 3 * MiB)) ||
    fail "$moved bytes moved after the restart for the $rest bytes left"
echo "ok: $moved bytes moved after the restart for the $rest bytes left"

expect_sources_arrived "$src" "$out"
expect_both_complete "$tid" 3
echo PASS
