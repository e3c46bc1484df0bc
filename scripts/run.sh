#!/usr/bin/env bash
# Installs what is missing, builds and starts Korvane.
#
#   scripts/run.sh                      two emulated devices (RK3588 and 3531) on loopback
#   scripts/run.sh --devices A,B,...    the real devices at these addresses instead (at most four)
#
# Korvane runs in a folder of its own (build/run, or $KORVANE_RUN_DIR) whose config.ini lists the
# devices; the emulator stops when Korvane ends.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KORVANE_BUILD_DIR:-$root/build}"
rundir="${KORVANE_RUN_DIR:-$build/run}"

devices=""
while [ $# -gt 0 ]; do
    case "$1" in
    --devices)
        [ $# -ge 2 ] || { echo "--devices needs a list of addresses" >&2; exit 2; }
        devices="$2"
        shift 2
        ;;
    --devices=*)
        devices="${1#--devices=}"
        shift
        ;;
    -h | --help)
        sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    *)
        echo "unknown argument: $1 (see --help)" >&2
        exit 2
        ;;
    esac
done

"$root/scripts/deps.sh"
# Only what running needs: the program and the emulator, not the tests.
"$root/scripts/build.sh" korvane korvane-devicesim
program="$build/shell/korvane"
simulator="$build/tools/devicesim/korvane-devicesim"
[ -x "$program" ] || { echo "no program at $program" >&2; exit 1; }
mkdir -p "$rundir"

sim_pid=""
sim_log="$rundir/devicesim.log"
stop_simulator() {
    if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
        kill -TERM "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
}
trap stop_simulator EXIT
trap 'exit 130' INT TERM

# Starts the emulator with an RK3588 device on the first address and a 3531 device on the second;
# 0 when both answer, 3 when an address is taken (another emulator runs), else 1.
start_simulator() {
    "$simulator" --device "rk3588@$1" --device "3531@$2" --work-dir "$rundir/devices" \
        >"$sim_log" 2>&1 &
    sim_pid=$!
    for _ in $(seq 1 100); do
        if grep -q "korvane-devicesim ready" "$sim_log" 2>/dev/null; then
            return 0
        fi
        if ! kill -0 "$sim_pid" 2>/dev/null; then
            local code=0
            wait "$sim_pid" || code=$?
            sim_pid=""
            [ "$code" -eq 3 ] && return 3
            return 1
        fi
        sleep 0.1
    done
    return 1
}

if [ -z "$devices" ]; then
    [ -x "$simulator" ] || { echo "no device emulator at $simulator" >&2; exit 1; }
    started=""
    for first in 2 4 6 8 10 12 14 16; do
        code=0
        start_simulator "127.0.0.$first" "127.0.0.$((first + 1))" || code=$?
        if [ "$code" -eq 0 ]; then
            started="127.0.0.$first,127.0.0.$((first + 1))"
            break
        fi
        [ "$code" -eq 3 ] || { cat "$sim_log" >&2; exit 1; }
    done
    [ -n "$started" ] || { echo "no free loopback addresses for the emulator" >&2; exit 1; }
    devices="$started"
    echo "Emulated devices: rk3588@${devices%%,*} and 3531@${devices##*,} (log: $sim_log)"
fi

"$root/scripts/set-devices.sh" "$rundir/config.ini" "$devices"

echo "Korvane runs in $rundir with the devices $devices"
cd "$rundir"
code=0
"$program" || code=$?
exit "$code"
