#!/usr/bin/env bash
# A shares a file and a folder; B requests every shared file: A makes a send
# task for the request, B keeps it as a received task and pulls it, and
# both tasks complete with every byte identical.
#
#   share_test.sh <marlquin-device> <tls fixture dir>
source "$(dirname "$0")/lib.sh"
e2e_begin "$@"

src=$work/src
out=$work/out
make_sources "$src"

start_device A 21001 --password pa --share "$src/big.bin" --share "$src/tree"
launch B 21002 --fetch-shared 127.0.0.1:21001 --peer-password pa --into "$out"
wait_exit B 120
[[ $exit_status == 0 ]] || fail "the requester ended with $exit_status"
tid=$(event_field B '.event == "accepted" and (.from_me | not)' task)
[[ -n $tid && $tid != null ]] || fail "B got no task for its request"
wait_for A '.event == "share-request" and .text == "The device (B) starts downloading the shared file."' 1 ||
    fail "A did not tell of the request"
wait_for A ".event == \"done\" and .task == \"$tid\" and .status == 1" 30 ||
    fail "A did not see its task complete"
stop_device A

same_file "$src/big.bin" "$out/big.bin"
same_tree "$src/tree" "$out/tree"

dump A
dump B
complete=".task == \"$tid\" and .total == 2 and .successes == 2 and .failed == 0
    and .row.status == 1 and (.files | length == 2 and all(.status == 1))"
expect_dumped A "map(select(.store == \"send\" and $complete
    and (.files | all(.shareid != \"\")))) | length == 1" \
    "A's task for the request is not complete"
expect_dumped B "map(select(.store == \"recv\" and $complete
    and .root == \"file://$out\")) | length == 1" \
    "B's requested task is not complete"
echo PASS
