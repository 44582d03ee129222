#!/usr/bin/env bash
# The sender is killed part way, and another device takes its address: a
# copy of the sender in all but its key (its id, name, password and tasks).
# The receiver's task, started again, is pinned to the sender's key: it asks
# the other device nothing, pulls no byte from it and fails with the text
# that says the key changed. Once the sender is back, the task completes
# with the sender's bytes.
#
#   impostor_test.sh <marlquin-device> <tls fixture dir>
source "$(dirname "$0")/lib.sh"
e2e_begin "$@"

src=$work/src
out=$work/out
mkdir -p "$src"
head -c $((25 * MiB)) /dev/urandom >"$src/big.bin"
# Past 14 MiB the file crawls: it is still under way when A goes.
hold_loopback_after $((14 * MiB))

start_device B 21302 --accept-into "$out"
start_device A 21301 --password pa --send 127.0.0.1:21302 "$src/big.bin"
wait_for A '.event == "offer" and .from_me' 30 || fail "A made no offer"
tid=$(event_field A '.event == "offer" and .from_me' task)
wait_for_temporary_size "$out/big.bin" $((12 * MiB)) 60 ||
    fail_short_of B "$out" "the transfer did not get under way"
kill_device A
release_loopback
wait_for B ".event == \"done\" and .task == \"$tid\" and .status == -1" 60 ||
    fail "B's task did not fail without its sender"
temporary=$(temporary_of "$out/big.bin")
size=$(file_size "$temporary")

# The impostor: A's data with a key of its own, at A's address.
cp -a "$work/A" "$work/I"
other=$(dirname "$E2E_TLS_DIR")/tls-other
install -m 600 "$other/cert.pem" "$work/I/tls_cert.pem"
install -m 600 "$other/key.pem" "$work/I/tls_key.pem"
start_device I 21301 --name A --password pa
resume_and_wait B "$tid" 2
[[ $(jq .status <<<"$last_done") == -1 &&
    $(jq -r .error <<<"$last_done") == *"The other device now presents another key than when this transfer began. The transfer has to be sent again." ]] ||
    fail "the task took the impostor for its sender: $last_done"
# The start cut the file to the offset committed before; nothing came since.
[[ ! -e $out/big.bin ]] && (($(file_size "$temporary") <= size)) ||
    fail "bytes came from the impostor"
stop_device I
echo "ok: the impostor got nothing to do"

start_device A 21301 --password pa
resume_and_wait B "$tid" 3
[[ $(jq .status <<<"$last_done") == 1 ]] || fail "the task did not complete: $last_done"
stop_device A
stop_device B
same_file "$src/big.bin" "$out/big.bin"
echo PASS
