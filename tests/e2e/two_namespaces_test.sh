#!/usr/bin/env bash
# Two devices on one network segment: two network namespaces joined by a
# veth pair. They find each other by discovery, A sends a file to B at the
# address discovery gave it, and B pulls it back from A's address. Nothing
# leaves the two namespaces; they are removed at the end.
#
#   two_namespaces_test.sh <marlquin-device> <tls fixture dir>
source "$(dirname "$0")/lib.sh"
e2e_begin_named "$@"

net=192.168.215
nsA=mq-e2e-a-$$
nsB=mq-e2e-b-$$
# Interface names have at most 15 characters.
vethA=mqea$$
vethB=mqeb$$
add_netns "$nsA"
add_netns "$nsB"
ip link add "$vethA" netns "$nsA" type veth peer name "$vethB" netns "$nsB" ||
    e2e_skip "cannot create a veth pair"
for side in "$nsA $vethA 1" "$nsB $vethB 2"; do
    read -r ns dev host <<<"$side"
    ip -n "$ns" addr add "$net.$host/24" brd + dev "$dev" || fail "address on $dev"
    ip -n "$ns" link set "$dev" up || fail "link up $dev"
done
device_netns[A]=$nsA
device_netns[B]=$nsB

src=$work/src
out=$work/out
mkdir -p "$src"
head -c $((3 * MiB)) /dev/urandom >"$src/photo.raw"

# Discovery announces on the device port, so both use the same one.
start_device B 20168 --accept-into "$out"
start_device A 20168 --send-to-name B --timeout 60 "$src/photo.raw"
wait_exit A 90
[[ $exit_status == 0 ]] || fail "the sender ended with $exit_status"
wait_for A ".event == \"device\" and .name == \"B\" and .ip == \"$net.2\" and .port == 20168" 1 ||
    fail "A did not discover B at $net.2"
tid=$(event_field A '.event == "offer" and .from_me' task)
wait_for B ".event == \"done\" and .task == \"$tid\" and .status == 1" 30 ||
    fail "B did not finish the task"
stop_device B
same_file "$src/photo.raw" "$out/photo.raw"

dump A
dump B
expect_dumped A "map(select(.store == \"send\" and .task == \"$tid\")) | .[0]
    | .ip == \"$net.2\" and .port == 20168 and .successes == 1" \
    "A's task was not sent to the discovered address"
expect_dumped B "map(select(.store == \"recv\" and .task == \"$tid\")) | .[0]
    | .ip == \"$net.1\" and .successes == 1 and .row.status == 1" \
    "B did not pull the task from A's address"
echo PASS
