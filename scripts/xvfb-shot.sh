#!/usr/bin/env bash
# Runs a program on a virtual X server with a compositing manager, so that the translucent frameless
# windows blend as on a desktop; for screenshots. Usage: scripts/xvfb-shot.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
if [ -z "${KORVANE_IN_XVFB:-}" ]; then
    exec env KORVANE_IN_XVFB=1 xvfb-run -a -s "-screen 0 1600x1000x24" "$0" "$@"
fi
xcompmgr -n &
compositor=$!
trap 'kill "$compositor" 2>/dev/null || true' EXIT
sleep 1
"$@"
