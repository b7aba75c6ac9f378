#!/usr/bin/env bash
# Builds korv-desktop and runs it; under Xvfb when no display is set.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake --preset release >/dev/null
cmake --build build/release --target korv-desktop
if [[ -n ${DISPLAY:-} || -n ${WAYLAND_DISPLAY:-} ]]; then
  exec build/release/shell/korv-desktop
fi
echo "no display: running under Xvfb (screen 1920x1080)" >&2
exec xvfb-run -a -s "-screen 0 1920x1080x24" build/release/shell/korv-desktop
