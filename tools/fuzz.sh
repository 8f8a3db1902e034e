#!/usr/bin/env bash
# Builds one fuzz target with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in ./build-fuzz and runs it.
#   tools/fuzz.sh <name> [runs] [libFuzzer options...]
#   e.g. tools/fuzz.sh commands 1000000, tools/fuzz.sh migration 1000000 -max_len=2048
# A dictionary fuzz/<name>/<name>.dict is used when it exists.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
name=${1:?usage: tools/fuzz.sh <name> [runs]}
runs=${2:-1000000}
shift $(($# < 2 ? $# : 2))
build="${BRINDLOW_FUZZ_BUILD_DIR:-$top/build-fuzz}"
flags="-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined -g -O1"

if [ ! -f "$build/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DBRINDLOW_BUILD_TESTS=OFF -DBRINDLOW_BUILD_BENCH=OFF -DBRINDLOW_FUZZ=ON \
        -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
fi
cmake --build "$build" --target "fuzz_$name"
corpus="$build/corpus-$name"
mkdir -p "$corpus"
export QT_QPA_PLATFORM=offscreen
options=(-runs="$runs" -print_final_stats=1 -artifact_prefix="$build/")
dict="$top/fuzz/$name/$name.dict"
[ -f "$dict" ] && options+=(-dict="$dict")
exec "$build/fuzz/$name/fuzz_$name" "${options[@]}" "$@" "$corpus"
