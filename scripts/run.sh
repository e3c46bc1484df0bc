#!/usr/bin/env bash
# Installs what is missing, builds and starts Korvane.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
build="${KORVANE_BUILD_DIR:-$root/build}"
if [ ! -x "$build/shell/korvane" ]; then
    echo "The korvane program is not part of this build yet." >&2
    exit 1
fi
exec "$build/shell/korvane" "$@"
