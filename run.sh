#!/usr/bin/env bash
# Installs what is missing, builds, and starts Brindlow Tool.
set -euo pipefail
top=$(cd "$(dirname "$0")" && pwd)
"$top/tools/ensure-build.sh"
app="${BRINDLOW_BUILD_DIR:-$top/build}/src/app/brindlow-tool"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    echo "No display found: starting Brindlow Tool on a virtual X server (xvfb-run)."
    exec xvfb-run -a -s "-screen 0 1280x900x24" "$app" "$@"
fi
exec "$app" "$@"
