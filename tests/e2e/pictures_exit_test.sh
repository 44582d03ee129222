#!/usr/bin/env bash
# Devices that made thumbnails on threads that are gone end cleanly. A sends
# pictures, B accepts them and pulls them; in the middle of the pull A is
# stopped, then B. The sender makes a picture's thumbnail on the server
# thread that serves it, the receiver on the worker that saved it, and the
# threads end before the process. Each device checks at its exit that
# nothing writes the memory freed meanwhile (status 99 otherwise): which
# threads make the first thumbnails is the scheduler's choice, so the
# rounds are several.
#
#   pictures_exit_test.sh <marlquin-device> <tls fixture dir> <picture.jpg>
source "$(dirname "$0")/lib.sh"
e2e_begin "$@"
picture=${3:?usage: $0 <marlquin-device> <tls fixture dir> <picture.jpg>}

readonly pictures=600
readonly rounds=3
src=$work/src
mkdir -p "$src"
copies=()
for ((i = 1; i <= pictures; ++i)); do
    copies+=("$src/picture $i.jpg")
done
# One process writes every copy: hundreds of cp take seconds on a busy machine.
# Each copy ends in 16 KiB that image readers skip (they stop at the picture's
# end mark): past the hold's mark the rest of the pull then needs a minute,
# not the seconds a busy machine may take to stop the sender.
{ cat "$picture" && head -c $((16 * 1024)) /dev/zero; } | tee "${copies[@]}" >/dev/null ||
    fail "cannot copy the picture"

# has_thumbnails <device>: the device made a thumbnail of a received picture.
has_thumbnails() {
    [[ -n $(find "$work/$1/tasks_recv" -name '*_thumb.jpg' -print -quit 2>/dev/null) ]]
}

for ((round = 1; round <= rounds; ++round)); do
    sender=A$round receiver=B$round out=$work/out$round
    release_loopback
    start_device "$receiver" 21002 --accept-into "$out"
    # Past the first pictures the pull crawls: it is under way when A goes.
    hold_loopback_after $((1024 * 1024))
    launch "$sender" 21001 --send 127.0.0.1:21002 "${copies[@]}"
    wait_until 60 has_thumbnails "$receiver" ||
        fail_short_of "$receiver" "$out" "round $round: no picture arrived with its thumbnail"

    # A send stopped before its end ends with 1, a device without one with 0.
    kill -TERM "${device_pid[$sender]}"
    wait_exit "$sender" 60
    [[ $exit_status == 1 ]] || fail "round $round: the sender ended with status $exit_status"
    stop_device "$receiver"
    arrived=$(find "$out" -name '*.jpg' | wc -l)
    ((arrived < pictures)) || fail "round $round: the pull ended before the sender was stopped"
    echo "ok: round $round, both ended cleanly with $arrived of $pictures pictures pulled"
done
echo PASS
