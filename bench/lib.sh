# Shared by the benchmark scripts; source it from the repository's top folder.

# bench_in_namespace <skip build: true|false> <tool>... -- <the script's arguments>
# Outside a namespace: checks for root and the tools, builds the Release tree
# (unless told to skip it) and runs the calling script again, with the same
# arguments, inside a network namespace of its own, so that nothing the
# devices send leaves the machine. Inside it: sets loopback up and returns.
bench_in_namespace() {
    local skip_build=$1 tools=() tool
    shift
    while [[ $1 != -- ]]; do
        tools+=("$1")
        shift
    done
    shift
    if [[ -n "${MARLQUIN_BENCH_NAMESPACE:-}" ]]; then
        ip link set lo up
        return
    fi
    [[ $(id -u) == 0 ]] || { echo "bench/$(basename "$0") needs root for its network namespace" >&2; exit 1; }
    # The benchmarks' tools are installed here, not by the application's set-up.
    scripts/setup bench
    for tool in unshare ip "${tools[@]}"; do
        command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/setup bench installs it)" >&2; exit 1; }
    done
    if ! $skip_build; then
        # GCC 12 at -O3 warns falsely (-Wrestrict) inside std::string in a few tests.
        scripts/build --release --no-ui --no-werror >/dev/null
    fi
    MARLQUIN_BENCH_NAMESPACE=1 exec unshare --net bash "$0" "$@"
}

# Milliseconds since the epoch.
now_ms() { echo $(($(date +%s%N) / 1000000)); }
# events <log name> <jq condition>: the JSON lines of $work/<log name>.log
# (a device's events) that meet the condition.
events() { jq -cR "fromjson? | select($2)" "$work/$1.log" 2>/dev/null; }
# wait_event <log name> <jq condition> <seconds> [poll interval]: until such
# a line is there; ends the script when it did not come in time. A long
# wait polls less often, so the reading takes little from the devices.
wait_event() {
    local deadline=$(($(now_ms) + $3 * 1000))
    until [[ -n $(events "$1" "$2" | head -n 1) ]]; do
        (($(now_ms) < deadline)) || { echo "timed out waiting for $1: $2" >&2; exit 1; }
        sleep "${4:-0.01}"
    done
}
