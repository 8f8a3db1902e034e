#!/usr/bin/env bash
# Installs what is missing, builds, and starts Brindlow Tool.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/tools/ensure-build.sh"
app="${BRINDLOW_BUILD_DIR:-$top/build}/src/app/brindlow-tool"
if [ -x "$app" ]; then
    exec "$app" "$@"
fi
echo "The build finished; this revision has no application executable yet."
