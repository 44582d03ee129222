#!/usr/bin/env bash
# A folder whose entries' saved names meet (control characters saved as
# stand-ins, long names whose temporary names used to be cut to one, two
# folders saved as one) arrives whole although its receiver is ended again
# and again while its entries arrive: each entry ends under a name of its own
# with its own bytes, and nothing else is left. Once with SIGKILL, once with a quit
# (SIGTERM), which is no failure: the receiver stores no failed file, the
# sender hears of none, and both tasks end done.
#
#   colliding_names_test.sh <marlquin-device> <tls fixture dir>
source "$(dirname "$0")/lib.sh"
e2e_begin "$@"

src=$work/src
mark=$'\xef\xbf\xbd'
long=$(printf 'L%.0s' {1..230})
entries=("a"$'\x01'".bin" "a"$'\x1b'".bin" "${long}1.bin" "${long}2.bin"
    "d"$'\x01'"/inner.bin" "d"$'\x02'"/inner.bin")
# Which of two meeting names takes " (1)" is whichever comes second.
expected_names=$(printf '%s\n' "a$mark.bin" "a$mark (1).bin" "${long}1.bin" "${long}2.bin" \
    "d$mark/inner.bin" "d$mark/inner (1).bin" | sort)
size=0
for entry in "${entries[@]}"; do
    mkdir -p "$(dirname "$src/tree/$entry")"
    head -c $((12 * MiB + size)) /dev/urandom >"$src/tree/$entry"
    size=$((size + 1))
done

# Past an entry's first 10 MiB chunk, which is committed, and 1.5 MiB before
# its end.
readonly interrupt_at=$((21 * MiB / 2))

finished_entries() {
    find "$1/tree" -type f ! -name '*.downloading' 2>/dev/null | wc -l
}

largest_temporary() {
    find "$1" -type f -name '*.downloading' -printf '%s\n' 2>/dev/null | sort -n | tail -n 1
}

# entry_under_way <out> <n>: <n> entries have their names, and the next one
# is past the mark at which it is interrupted.
entry_under_way() {
    (($(finished_entries "$1") >= $2 && $(largest_temporary "$1") + 0 > interrupt_at))
}

# interrupt_each_entry <signal> <sender> <receiver> <port base>: the
# receiver, downloading one entry at a time, is ended by <signal> and started
# again as many times as there are entries, each time once one more entry
# stands under its name and a temporary file is past the mark (the entry
# under way, or one a former round cut there); after a quit its stored task
# holds no failure.
interrupt_each_entry() {
    local signal=$1 sender=$2 receiver=$3 port=$4
    local out=$work/out-$receiver
    echo 1 >"$(data_dir "$receiver")/maxthreads"
    # The first entry reaches the mark within the burst, and has yet to end.
    hold_loopback_after $((interrupt_at + 600 * 1024))
    start_device "$receiver" $((port + 2)) --accept-into "$out"
    launch "$sender" $((port + 1)) --send 127.0.0.1:$((port + 2)) "$src/tree"
    wait_for "$sender" '.event == "offer" and .from_me' 30 || fail "$sender made no offer"
    tid=$(event_field "$sender" '.event == "offer" and .from_me' task)
    local round
    for ((round = 0; round < ${#entries[@]}; round++)); do
        wait_until 90 entry_under_way "$out" "$round" ||
            fail_short_of "$receiver" "$out" "entry $((round + 1)) did not get under way"
        if [[ $signal == KILL ]]; then
            kill_device "$receiver"
        else
            stop_device "$receiver"
            dump "$receiver"
            expect_dumped "$receiver" "map(select(.store == \"recv\")) | .[0]
                | .failed == 0 and all(.files[]; .status == 0)" "a quit was stored as a failure"
        fi
        # Room for 2 MiB of an entry cut at the mark and the next one's mark,
        # or for one whole entry.
        hold_loopback_after $((2 * MiB + interrupt_at + 600 * 1024))
        start_device "$receiver" $((port + 2)) --accept-into "$out" --resume
    done
    release_loopback
    wait_for "$receiver" ".event == \"done\" and .task == \"$tid\"" 120 ||
        fail "the task did not end"
    [[ $(event_field "$receiver" ".event == \"done\" and .task == \"$tid\"" status) == 1 ]] ||
        fail "the task ended with failures"
    wait_exit "$sender" 60
    [[ $exit_status == 0 ]] || fail "the sender ended with $exit_status"
    stop_device "$receiver"

    [[ $(cd "$out/tree" && find . -type f | sed 's|^\./||' | sort) == "$expected_names" ]] || {
        (cd "$out" && find . | cat -v)
        fail "the entries are not saved under a name each, and nothing more"
    }
    [[ $(cd "$out/tree" && find . -type f -exec sha256sum {} + | cut -d' ' -f1 | sort) == \
        $(cd "$src/tree" && find . -type f -exec sha256sum {} + | cut -d' ' -f1 | sort) ]] ||
        fail "the entries do not hold their own bytes"
    # Names that differ hold their own entry's bytes, not just any entry's.
    same_file "$src/tree/${long}1.bin" "$out/tree/${long}1.bin"
    same_file "$src/tree/${long}2.bin" "$out/tree/${long}2.bin"
    expect_both_complete "$tid" 1 "$sender" "$receiver"
    echo "ok: interrupted by SIG$signal in every entry, each entry arrived whole"
}

interrupt_each_entry KILL A B 21200
interrupt_each_entry TERM C D 21210
echo PASS
