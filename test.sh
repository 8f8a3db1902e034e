#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite offscreen.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/tools/ensure-build.sh"
export QT_QPA_PLATFORM=offscreen
cd "${BRINDLOW_BUILD_DIR:-$top/build}"
ctest --output-on-failure --parallel "${BRINDLOW_JOBS:-$(nproc)}" "$@"
