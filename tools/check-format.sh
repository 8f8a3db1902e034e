#!/usr/bin/env bash
# Checks every C++ source file git tracks against the repository's
# .clang-format and lists the ones that differ (clang-format -i mends them).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
differing=$(git ls-files -z -- '*.cpp' '*.h' '*.c' |
    xargs -0 -n 40 -P "$(nproc)" clang-format --dry-run 2>&1 |
    sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [ -n "$differing" ]; then
    echo "These files differ from .clang-format (clang-format -i mends them):"
    echo "$differing"
    exit 1
fi
echo "Every source file follows .clang-format."
