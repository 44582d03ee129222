#!/usr/bin/env bash
# ctest's set-up and clean-up steps around every test: the tests' TMPDIR is
# one folder of the build tree, so whatever a test left there (also when ctest
# killed it at its time limit, before its own clean-up could run) goes after
# the run, with the named network namespaces noted there (leftovers.sh) and
# the processes still inside them. The set-up step first removes what a run
# killed whole left there, as its clean-up step never ran.
#
#   test-tmp.sh setup|cleanup <folder>
set -uo pipefail

action=${1:?usage: $0 setup|cleanup <folder>}
dir=${2:?usage: $0 setup|cleanup <folder>}

remove_leftovers() {
    local note name pid
    for note in "$dir"/leftover-netns/*; do
        [[ -e $note ]] || continue
        name=$(basename "$note")
        for pid in $(ip netns pids "$name" 2>/dev/null); do
            kill -KILL "$pid" 2>/dev/null
        done
        ip netns delete "$name" 2>/dev/null
        rm -f "$note"
    done
    rm -rf "$dir"
}

case $action in
    setup) remove_leftovers && mkdir -p "$dir" ;;
    cleanup) remove_leftovers ;;
    *)
        echo "unknown step: $action" >&2
        exit 2
        ;;
esac
