#!/usr/bin/env bash
# A received task is deleted (Delete in its popup, SIGUSR2) or cleared with
# every task (SIGRTMIN+1) while its files arrive, and its receiver is killed
# (SIGKILL) a moment later, at a few points of the deletion. Started again,
# the receiver either lists the task no more and none of its ".downloading"
# files is left, or lists it still and a second Delete then removes both.
# Either way the files it had finished before the deletion keep their bytes.
#
#   deletion_kill_test.sh <marlquin-device> <tls fixture dir>
source "$(dirname "$0")/lib.sh"
e2e_begin "$@"

# Seconds from the signal to the kill: the device takes signals every 0.1 s,
# so the first land before the request or just after it, the others while
# the removal that follows it runs, or after it.
delays=(0 0.05 0.2 0.5)

src=$work/src
mkdir -p "$src/tree/sub"
printf 'small\n' >"$src/small.txt"
head -c $((30 * MiB)) /dev/urandom >"$src/big.bin"
printf 'a\n' >"$src/tree/a.txt"
head -c 70000 /dev/urandom >"$src/tree/sub/b.bin"
# Larger than the burst of the hold below, as big.bin is: however the two
# share it, neither can end before the trickle.
head -c $((20 * MiB)) /dev/urandom >"$src/tree/sub/large.bin"

# The small files have their names, and the large ones are under way: their
# temporary files hold bytes. Any of them may begin before the hold's mark or
# after it.
partway() {
    [[ -e $1/small.txt && -e $1/tree/a.txt && -e $1/tree/sub/b.bin ]] &&
        (($(file_size "$(temporary_of "$1/big.bin")") > 0)) &&
        (($(file_size "$(temporary_of "$1/tree/sub/large.bin")") > 0))
}

finished_files() {
    (cd "$1" && find . -type f ! -name '*.downloading' | sort)
}

temporaries() {
    find "$1" -name '*.downloading' -printf '%P (%s bytes)\n'
}

received_tasks() {
    dumped "$1" 'map(select(.store == "recv")) | length'
}

# restart_and_count <name> <port> <out>: starts the killed receiver again
# (its "started" line follows the load of the stored tasks), stops it and
# sets `listed` to the received tasks it kept.
listed=
restart_and_count() {
    start_device "$1" "$2" --accept-into "$3"
    stop_device "$1"
    dump "$1"
    listed=$(received_tasks "$1")
}

failures=()

# kill_during_deletion <round> <signal> <delay>
kill_during_deletion() {
    local round=$1 signal=$2 delay=$3
    local sender=A$round receiver=B$round out=$work/out$round
    local what="SIG$signal, killed after $delay s"
    # Past some MiB of the large files, the rest crawls.
    hold_loopback_after $((16 * MiB))
    start_device "$receiver" 21302 --accept-into "$out"
    launch "$sender" 21301 --send 127.0.0.1:21302 "$src/small.txt" "$src/big.bin" "$src/tree"
    wait_until 60 partway "$out" ||
        fail_short_of "$receiver" "$out" "$what: the transfer did not get under way"
    local finished
    finished=$(finished_files "$out")

    kill -"$signal" "${device_pid[$receiver]}"
    sleep "$delay"
    kill_device "$receiver"
    kill_device "$sender"
    release_loopback
    local requested=no answered=no
    [[ -n $(events "$receiver" '.event == "deleting" or .event == "clearing"') ]] && requested=yes
    [[ -n $(events "$receiver" '.event == "deleted" or .event == "cleared"') ]] && answered=yes

    restart_and_count "$receiver" 21302 "$out"
    local outcome="the task was gone"
    if ((listed > 0)); then
        outcome="the task was still listed, a second Delete removed it"
        local before
        before=$(count_events "$receiver" '.event == "deleted"')
        start_device "$receiver" 21302 --accept-into "$out"
        kill -USR2 "${device_pid[$receiver]}"
        wait_for_count "$receiver" '.event == "deleted"' $((before + 1)) 30 ||
            fail "$what: the second Delete did not end"
        [[ $(events "$receiver" '.event == "deleted"' | tail -n 1 | jq .ok) == true ]] ||
            fail "$what: the second Delete failed"
        stop_device "$receiver"
        dump "$receiver"
        (($(received_tasks "$receiver") == 0)) || fail "$what: the second Delete left the task"
    fi
    local left
    left=$(temporaries "$out")
    if [[ -n $left ]]; then
        failures+=("$what (requested: $requested, answered: $answered): $outcome, but these
temporary files stayed in the save folder:
$left")
    else
        echo "ok: $what (requested: $requested, answered: $answered): $outcome, nothing left"
    fi
    local file
    while read -r file; do
        [[ -f $out/$file ]] || fail "$what: $file, finished before the deletion, is gone"
        same_file "$src/$file" "$out/$file"
    done <<<"$finished"
}

round=0
for signal in USR2 RTMIN+1; do
    for delay in "${delays[@]}"; do
        kill_during_deletion $((round++)) "$signal" "$delay"
    done
done
((${#failures[@]} == 0)) || fail "$(printf '%s\n' "${failures[@]}")"
echo PASS
