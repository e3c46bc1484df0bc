#!/usr/bin/env bash
# Sets the device list of a Korvane config.ini and keeps its other settings.
#
#   scripts/set-devices.sh CONFIG A,B,...
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 CONFIG A,B,..." >&2; exit 2; }
config="$1"
list="$(echo "$2" | sed 's/ //g; s/,/, /g')"
if [ -f "$config" ] && awk '{ sub(/\r$/, "") } $0 == "[config]" { found = 1 } END { exit !found }' "$config"; then
    # Lines are matched without a Windows line end, and the new line takes the end the file uses.
    awk -v list="$list" '
        { line = $0; cr = sub(/\r$/, "", line) ? "\r" : cr }
        line ~ /^\[/ {
            if (section && !done) { print "serverPaths=" list cr; done = 1 }
            section = (line == "[config]")
        }
        section && line ~ /^[ \t]*serverPaths[ \t]*=/ { if (!done) print "serverPaths=" list cr; done = 1; next }
        { print }
        END { if (section && !done) print "serverPaths=" list cr }
    ' "$config" >"$config.tmp" && mv "$config.tmp" "$config"
else
    printf '\n[config]\nserverPaths=%s\n' "$list" >>"$config"
fi
