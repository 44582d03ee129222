#!/usr/bin/env bash
# B accepts A's first task, then refuses the second: the refusal removes the
# second task on A (its store entry and bookmarks) and nothing else; B takes
# the answered offer off its offers and receives nothing of it.
#
#   refusal_test.sh <marlquin-device> <tls fixture dir>
source "$(dirname "$0")/lib.sh"
e2e_begin "$@"

src=$work/src
out=$work/out
mkdir -p "$src"
printf 'first\n' >"$src/first.txt"
printf 'second\n' >"$src/second.txt"
sums=$(cd "$src" && sha256sum ./*)

start_device B 21002 --accept-into "$out"
launch A 21001 --send 127.0.0.1:21002 "$src/first.txt"
wait_exit A 60
[[ $exit_status == 0 ]] || fail "the first task ended with $exit_status"
first=$(event_field A '.event == "offer" and .from_me' task)
wait_for B ".event == \"done\" and .task == \"$first\"" 30 || fail "B did not finish the first task"
stop_device B

start_device B 21002 --refuse
launch A 21001 --send 127.0.0.1:21002 "$src/second.txt"
wait_exit A 60
[[ $exit_status == 1 ]] || fail "a refused task must end the sender with 1, not $exit_status"
second=$(events A '.event == "offer" and .from_me' | tail -n 1 | jq -r .task)
[[ -n $second && $second != "$first" ]] || fail "A made no second offer"
wait_for A ".event == \"refused\" and .task == \"$second\" and .from_me" 1 ||
    fail "A was not told of the refusal"
wait_for B ".event == \"refused\" and .task == \"$second\"" 1 || fail "B did not refuse"
stop_device B

[[ ! -e $out/second.txt ]] || fail "the refused file was received"
same_file "$src/first.txt" "$out/first.txt"
[[ $(cd "$src" && sha256sum ./*) == "$sums" ]] || fail "the sender's files changed"
[[ ! -e $work/A/urls/${second}_send ]] || fail "the refused task's bookmarks stayed"
[[ -d $work/A/urls/${first}_send ]] || fail "the first task's bookmarks went"

dump A
dump B
expect_dumped A "map(select(.store == \"send\") | .task) == [\"$first\"]" \
    "A must keep exactly its first task"
expect_dumped B "map(select(.store == \"recv\") | .task) == [\"$first\"]" \
    "B must hold exactly the first task as received"
expect_dumped B 'map(select(.store == "tmp")) == []' "B kept an answered offer"
expect_dumped B "map(select(.store == \"recv\")) | .[0] | .successes == 1 and .row.status == 1" \
    "the refusal changed B's first task"
echo PASS
