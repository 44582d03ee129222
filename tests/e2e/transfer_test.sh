#!/usr/bin/env bash
# A task of three files (one empty, one of 25 MiB) and a folder tree, offered
# by A, accepted by B and pulled: every byte arrives, both devices' tasks end
# complete with the right counters, and both have passwords.
#
#   transfer_test.sh <marlquin-device> <tls fixture dir>
source "$(dirname "$0")/lib.sh"
e2e_begin "$@"

src=$work/src
out=$work/out
make_sources "$src"

start_device B 21002 --password pb --accept-into "$out"
launch A 21001 --password pa --send 127.0.0.1:21002 --peer-password pb \
    "$src/empty.txt" "$src/big.bin" "$src/notes 100% #1?.txt" "$src/tree"
wait_exit A 120
[[ $exit_status == 0 ]] || fail "the sender ended with $exit_status"
tid=$(event_field A '.event == "offer" and .from_me' task)
[[ -n $tid && $tid != null ]] || fail "the sender made no offer"

# B: the offer, its acceptance and the task's end, in this order.
wait_for B ".event == \"done\" and .task == \"$tid\"" 30 || fail "B did not finish the task"
order=$(events B ".task == \"$tid\" and (.event == \"offer\" or .event == \"accepted\" or .event == \"done\")" |
    jq -r .event | uniq | tr '\n' ' ')
[[ $order == "offer accepted done " ]] || fail "B reported: $order"
[[ $(event_field B ".event == \"offer\" and .task == \"$tid\"" files) == 4 ]] ||
    fail "B was offered another number of files"
[[ $(event_field B ".event == \"done\" and .task == \"$tid\"" status) == 1 ]] ||
    fail "B's task did not end with every file done"
[[ $(event_field A ".event == \"done\" and .task == \"$tid\"" status) == 1 ]] ||
    fail "A's task did not end with every file done"
wait_for A ".event == \"accepted\" and .task == \"$tid\" and .from_me" 1 ||
    fail "A was not told of the acceptance"
stop_device B

expect_sources_arrived "$src" "$out"
# Saved names are made safe for every file system: "%" and "?" are escaped.
same_file "$src/notes 100% #1?.txt" "$out/notes 100%25 #1%3f.txt"
echo "ok: every byte arrived"

expect_both_complete "$tid" 4
expect_dumped B "map(select(.store == \"tmp\")) | length == 0" "B kept the answered offer"
expect_dumped B "map(select(.store == \"recv\")) | .[0] | .root == \"file://$out\"
    and (.files | map(select(.mime != \"inode/directory\")) | all(.offset == .total))
    and (.files | all(.save_path | startswith(\"$out/\")))" \
    "B's task does not place its files in the save folder"
echo "ok: both tasks are complete"
echo PASS
