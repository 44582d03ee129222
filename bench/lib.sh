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
