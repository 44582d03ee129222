# Sourced by test scripts that make named network namespaces. Such a
# namespace outlives the script when ctest kills it at its time limit (its
# EXIT trap never runs), so it is noted before it is made, below the
# script's TMPDIR, and the note goes when it is deleted. ctest's clean-up
# step (test-tmp.sh) deletes every namespace still noted there, with the
# processes in it.

leftover_notes() {
    echo "${TMPDIR:-/tmp}/leftover-netns"
}

# make_netns <name>: noted first, so no kill can come between the two.
make_netns() {
    mkdir -p "$(leftover_notes)" && : >"$(leftover_notes)/$1" && ip netns add "$1"
}

netns_exists() {
    [[ -e /run/netns/$1 ]]
}

# The note stays while the namespace does: a delete that failed (its `ip`
# killed along with the test, say) is left to the clean-up step.
delete_netns() {
    ip netns delete "$1" 2>/dev/null
    netns_exists "$1" || rm -f "$(leftover_notes)/$1"
}
