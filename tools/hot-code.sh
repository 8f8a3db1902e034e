#!/usr/bin/env bash
# Writes cmake/hot-code.txt, the order in which the linker lays out the
# application's functions: first those it runs from its start to idling,
# connected, on the realtime page; then those the first visit to each tab
# adds; then those of a first start's introduction. The rest follows.
#
# Laid out together, the code a running application uses lies on a few
# pages instead of a few on each of many: the kernel maps a file's pages in
# blocks around each page touched, so scattered code keeps most of the
# executable's text resident. Names that have gone since are skipped by the
# linker, and new functions lie among the rest: take the profile again after
# larger changes (it needs valgrind and a Release build with the benchmarks).
#
#   tools/hot-code.sh [BUILD_DIR]
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-$top/build}" && pwd)
child=$build_dir/bench/startup_child
if [ ! -x "$child" ]; then
    echo "No $child: build the benchmarks first (cmake --build $build_dir --target startup_child)." >&2
    exit 1
fi
if ! command -v valgrind >/dev/null; then
    echo "The profile is taken with valgrind: apt-get install valgrind" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs a command with `home` as the home and settings of everything it
# starts, offscreen.
in_home() {
    local home=$1
    shift
    mkdir -p "$home/runtime" && chmod 700 "$home/runtime"
    HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
        XDG_RUNTIME_DIR=$home/runtime QT_QPA_PLATFORM=offscreen "$@"
}

# Runs the child in `home` under callgrind, which writes its profile to
# `profile`.
profile_in() {
    local home=$1 profile=$2
    shift 2
    in_home "$home" valgrind --tool=callgrind --demangle=no --callgrind-out-file="$profile" "$child" "$@" \
        >"$profile.log" 2>&1 || {
        echo "The profiled run failed ($*); its output:" >&2
        cat "$profile.log" >&2
        return 1
    }
}

# A used home: the introduction done; the test-build notice, shown once a
# build, is seen in a first run that is not profiled.
used=$work/used
mkdir -p "$used/config/Brindlow"
printf '[General]\nintroVersion=1\nintro_done=true\n' >"$used/config/Brindlow/Brindlow Tool.conf"
in_home "$used" "$child" idle 2 >/dev/null 2>&1

echo "Profiling start and idle, tab visits and a first start (a few minutes)..."
cp -a "$used" "$work/used2"
profile_in "$used" "$work/idle.out" idle 20 &
idle=$!
profile_in "$work/used2" "$work/visits.out" visits &
visits=$!
profile_in "$work/fresh" "$work/fresh.out" first-frame &
fresh=$!
wait $idle && wait $visits && wait $fresh
"$top/tools/hot_code_symbols.py" "$child" "$work/idle.out" "$work/visits.out" "$work/fresh.out" \
    >"$top/cmake/hot-code.txt"
echo "Wrote cmake/hot-code.txt: $(wc -l <"$top/cmake/hot-code.txt") symbols."
