#!/usr/bin/env bash
# Two devices on one network segment: two network namespaces joined by a
# veth pair. They find each other by discovery, A sends a file to B at the
# address discovery gave it, and B pulls it back from A's address. This runs
# on networks of several private ranges and sizes, the two devices in
# different parts of the larger ones. Nothing leaves the namespaces; they
# are removed at the end.
#
#   two_namespaces_test.sh <marlquin-device> <tls fixture dir>
source "$(dirname "$0")/lib.sh"
e2e_begin_named "$@"

src=$work/src
mkdir -p "$src"
head -c $((3 * MiB)) /dev/urandom >"$src/photo.raw"

# run_case <label> <address of A>/<prefix> <address of B>/<prefix>
run_case() {
    local label=$1 addressA=${2%/*} addressB=${3%/*} prefix=${2#*/}
    local a=A$label b=B$label
    local nsA=mq-e2e-a$label-$$ nsB=mq-e2e-b$label-$$
    # Interface names have at most 15 characters.
    local vethA=mqa$label$$ vethB=mqb$label$$
    add_netns "$nsA"
    add_netns "$nsB"
    ip link add "$vethA" netns "$nsA" type veth peer name "$vethB" netns "$nsB" ||
        e2e_skip "cannot create a veth pair"
    # No broadcast address is given: the devices take the one the netmask makes.
    ip -n "$nsA" addr add "$2" dev "$vethA" || fail "address on $vethA"
    ip -n "$nsB" addr add "$3" dev "$vethB" || fail "address on $vethB"
    ip -n "$nsA" link set "$vethA" up || fail "link up $vethA"
    ip -n "$nsB" link set "$vethB" up || fail "link up $vethB"
    device_netns[$a]=$nsA
    device_netns[$b]=$nsB

    local out=$work/out$label
    # Discovery announces on the device port, so both use the same one.
    start_device "$b" 20168 --accept-into "$out"
    start_device "$a" 20168 --send-to-name "$b" --timeout 60 "$src/photo.raw"
    wait_exit "$a" 90
    [[ $exit_status == 0 ]] || fail "the sender ended with $exit_status on /$prefix"
    wait_for "$a" ".event == \"device\" and .name == \"$b\" and .ip == \"$addressB\"
        and .port == 20168" 1 || fail "$a did not discover $b at $addressB"
    local tid
    tid=$(event_field "$a" '.event == "offer" and .from_me' task)
    wait_for "$b" ".event == \"done\" and .task == \"$tid\" and .status == 1" 30 ||
        fail "$b did not finish the task"
    stop_device "$b"
    same_file "$src/photo.raw" "$out/photo.raw"

    dump "$a"
    dump "$b"
    expect_dumped "$a" "map(select(.store == \"send\" and .task == \"$tid\")) | .[0]
        | .ip == \"$addressB\" and .port == 20168 and .successes == 1" \
        "$a's task was not sent to the discovered address"
    expect_dumped "$b" "map(select(.store == \"recv\" and .task == \"$tid\")) | .[0]
        | .ip == \"$addressA\" and .successes == 1 and .row.status == 1" \
        "$b did not pull the task from $a's address"
    echo "ok: two devices on a /$prefix network of $addressA and $addressB"
}

run_case 24 192.168.215.1/24 192.168.215.2/24
run_case 16 10.23.1.1/16 10.23.200.2/16
run_case 23 192.168.4.1/23 192.168.5.2/23
echo PASS
