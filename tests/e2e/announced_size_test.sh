#!/usr/bin/env bash
# The receiver is killed part way, and while it is down the sender's user
# changes the files it offered: one grows, one shrinks. When the receiver
# starts the task again, neither file is taken for done: each fails with
# the reason, and no file with its name appears.
#
#   announced_size_test.sh <marlquin-device> <tls fixture dir>
source "$(dirname "$0")/lib.sh"
e2e_begin "$@"

src=$work/src
out=$work/out
mkdir -p "$src"
head -c $((25 * MiB)) /dev/urandom >"$src/grows.bin"
head -c $((25 * MiB)) /dev/urandom >"$src/shrinks.bin"
# Past 13 MiB the first file crawls: it is still under way when B goes.
hold_loopback_after $((13 * MiB))

# One download at a time, in the order of the names: the receiver goes
# while the first file is under way and the second has not begun.
echo 1 >"$(data_dir B)/maxthreads"
start_device B 21202 --accept-into "$out"
launch A 21201 --send 127.0.0.1:21202 "$src/grows.bin" "$src/shrinks.bin"
wait_for_temporary_size "$out/grows.bin" $((11 * MiB)) 60 ||
    fail_short_of B "$out" "the transfer did not get under way"
kill_device B
release_loopback
[[ ! -e $out/grows.bin && -z $(temporary_of "$out/shrinks.bin") ]] ||
    fail "the transfer was not where it should be when it was interrupted"

head -c $((5 * MiB)) /dev/urandom >>"$src/grows.bin"
truncate -s $((5 * MiB)) "$src/shrinks.bin"
start_device B 21202 --accept-into "$out" --resume
wait_for B '.event == "done"' 60 || fail "the resumed task did not end"
[[ $(event_field B '.event == "done"' status) == -1 ]] || fail "the resumed task did not fail"
wait_exit A 60
stop_device B
[[ ! -e $out/grows.bin && ! -e $out/shrinks.bin ]] || fail "a file of the wrong size was saved"

dump B
expect_dumped B 'map(select(.store == "recv")) | .[0].files
    | map(select(.name == "grows.bin")) | .[0]
    | .status == -1 and .error == "The other device sent more than the 26214400 bytes it announced."' \
    "the grown file did not fail with its reason"
expect_dumped B 'map(select(.store == "recv")) | .[0].files
    | map(select(.name == "shrinks.bin")) | .[0]
    | .status == -1 and .error == "The file ended after 5242880 of the 26214400 bytes announced."' \
    "the shrunk file did not fail with its reason"
echo PASS
