#!/usr/bin/env bash
# Shared set-up of run.sh and test.sh: installs the Debian packages that are
# missing, then configures and builds the project in ./build (reused).
set -euo pipefail

top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BRINDLOW_BUILD_DIR:-$top/build}
# How many compile jobs run at once: every core unless BRINDLOW_JOBS says.
jobs=${BRINDLOW_JOBS:-$(nproc)}
lock_seconds=300

install_missing_packages() {
    local wanted missing=()
    wanted=$(grep -v -E '^\s*(#|$)' "$top/tools/debian-packages.txt")
    for pkg in $wanted; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    apt_waiting_for_lock "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt_waiting_for_lock "${sudo[@]}" apt-get install -y -qq \
        --no-install-recommends "${missing[@]}"
}

# Runs an apt-get command; while another installation holds the package
# manager's lock it says so and tries again, for up to lock_seconds, instead
# of failing at once.
apt_waiting_for_lock() {
    local waited=0 output status
    while true; do
        status=0
        output=$("$@" -o "DPkg::Lock::Timeout=10" 2>&1) || status=$?
        [ -n "$output" ] && echo "$output"
        [ "$status" -eq 0 ] && return 0
        if ! grep -q -i -E 'could not get lock|unable to acquire|is another process using it' <<<"$output" ||
            [ "$waited" -ge "$lock_seconds" ]; then
            return "$status"
        fi
        [ "$waited" -eq 0 ] &&
            echo "Another package installation is running: waiting up to $((lock_seconds / 60)) minutes for it."
        sleep 10
        waited=$((waited + 20))
    done
}

configure_and_build() {
    if [ ! -f "$build_dir/build.ninja" ]; then
        cmake -S "$top" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
    fi
    cmake --build "$build_dir" --parallel "$jobs"
}

install_missing_packages
configure_and_build
