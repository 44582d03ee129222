#!/usr/bin/env bash
# The notes of leftover network namespaces (leftovers.sh) and the clean-up
# step that reads them (test-tmp.sh): a namespace stays noted until it is
# really gone, and a run killed whole (its clean-up step never ran) has its
# leftovers removed by the next run's set-up.
#
#   leftovers_test.sh <test-tmp.sh>
set -uo pipefail
step=${1:?usage: $0 <test-tmp.sh>}
[[ $(id -u) == 0 ]] || { echo "SKIP: making network namespaces needs root"; exit 77; }
command -v ip >/dev/null || { echo "SKIP: the ip command is missing"; exit 77; }
source "$(dirname "$0")/leftovers.sh"

base=$(mktemp -d)
made=()
sleeper=
cleanup() {
    local name
    [[ -z $sleeper ]] || kill -KILL "$sleeper" 2>/dev/null
    for name in "${made[@]}"; do
        ip netns delete "$name" 2>/dev/null
    done
    rm -rf "$base"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    exit 1
}

# A delete that does not happen (its `ip` killed with the test, say) keeps
# the note, so the clean-up step still finds the namespace.
export TMPDIR=$base/kept
name=mq-left-a-$$
made+=("$name")
make_netns "$name" || fail "cannot make $name"
real_ip=$(command -v ip)
ip() { [[ "$1 $2" == "netns delete" ]] && return 1; "$real_ip" "$@"; }
delete_netns "$name"
unset -f ip
netns_exists "$name" || fail "the namespace went although its delete failed"
[[ -e $(leftover_notes)/$name ]] || fail "the note went although the namespace stayed"
bash "$step" cleanup "$TMPDIR"
! netns_exists "$name" || fail "the clean-up step left $name"
[[ ! -e $TMPDIR ]] || fail "the clean-up step left $TMPDIR"

# A deleted namespace takes its note with it.
export TMPDIR=$base/deleted
name=mq-left-b-$$
made+=("$name")
make_netns "$name" || fail "cannot make $name"
delete_netns "$name"
! netns_exists "$name" || fail "delete_netns left $name"
[[ ! -e $(leftover_notes)/$name ]] || fail "the note of a deleted namespace stayed"

# A run killed whole leaves its folder, notes and namespaces, with a process
# inside; the next run's set-up removes them before its tests begin.
export TMPDIR=$base/killed
name=mq-left-c-$$
made+=("$name")
make_netns "$name" || fail "cannot make $name"
"$real_ip" netns exec "$name" sleep 600 &
sleeper=$!
# Its end by the set-up's kill is expected: no notice of it.
disown "$sleeper"
until [[ -n $("$real_ip" netns pids "$name") ]]; do sleep 0.1; done
: >"$TMPDIR/left-by-a-test"
bash "$step" setup "$TMPDIR"
! netns_exists "$name" || fail "the set-up left the namespace of the run before"
state=$(awk '{print $3}' "/proc/$sleeper/stat" 2>/dev/null)
[[ -z $state || $state == Z ]] || fail "the set-up left a process of the run before"
sleeper=
[[ -d $TMPDIR && ! -e $TMPDIR/left-by-a-test ]] || fail "the set-up did not start an empty folder"
echo "ok: leftover namespaces are noted until gone and removed by the next step"
