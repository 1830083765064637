#!/usr/bin/env bash
# Starts the control simulator and the station on a copy of demo/ outside the
# source tree, so a run changes no tracked file. Used by "make run".
#   tools/run-station.sh BUILD_DIR [JOBS]
# KORVANE_WORK names the working folder (default ~/.local/share/korvane-demo).
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
jobs=${2:-$(nproc)}
work=${KORVANE_WORK:-${XDG_DATA_HOME:-$HOME/.local/share}/korvane-demo}

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat <<MSG
There is no display to show the station on. Run it with a virtual display:
    xvfb-run -a make run
or without any window (the station runs, nothing is shown; Ctrl+C ends it):
    QT_QPA_PLATFORM=offscreen make run
MSG
  exit 2
fi

cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# One progress line while building; what the compiler says is shown in full.
log=$(mktemp)
if ! cmake --build "$build" -j "$jobs" --target korvane controlsim 2>&1 | tee "$log" \
    | awk '/^\[[0-9]+\/[0-9]+\] /{ printf "\rBuilding %s   ", $1; fflush(); next } { print }'; then
  echo
  echo "The build failed (the full output is in $log)." >&2
  exit 1
fi
echo
rm -f "$log"
build=$(cd "$build" && pwd)
station=$build/app/korvane
sim=$build/tools/controlsim/controlsim

# The demo's files; what the station wrote in an earlier run stays unless
# the demo's file is newer.
mkdir -p "$work"
cp -r -u "$src/demo/." "$work/"
ln -sfn "$station" "$work/korvane"
# the control link's sockets, in the work folder's "run", a folder only this
# user creates and opens (the station and the simulator get it by name)
run=$work/run
mkdir -p "$run"
owner=$(stat -c %u "$run")
if [ "$owner" != "$(id -u)" ]; then
  echo "The socket folder $run belongs to $(stat -c %U "$run") (uid $owner), not to you;" \
       "remove it or set KORVANE_WORK to another folder." >&2
  exit 1
fi
chmod 700 "$run"
sock=$run/mmc.sock
if grep -q '^SocketPath=' "$work/korvane.DDE"; then
  sed -i "s|^SocketPath=.*|SocketPath=$sock|" "$work/korvane.DDE"
else
  sed -i "0,/^\[Global\]/s||[Global]\nSocketPath=$sock|" "$work/korvane.DDE"
fi

# the station's private runtime folder (Qt's and the desktop's files)
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$run}

# a station of this folder already runs: this start only brings it to the front
if pgrep -f -- "--socket $sock " >/dev/null 2>&1; then
  exec "$work/korvane"
fi

simpid=
cleanup() { [ -n "$simpid" ] && kill "$simpid" 2>/dev/null || true; }
trap cleanup EXIT
coproc SIM { exec "$sim" --socket "$sock" --control "$run/control.sock" --root "$work" --log "$work/controlsim.log"; }
simpid=$SIM_PID
if ! read -r -t 10 line <&"${SIM[0]}" || [ "$line" != READY ]; then
  echo "The control simulator did not start (see $work/controlsim.log)." >&2
  exit 1
fi
# the control runs tables as a machine would, with short run times: a part
# takes 4 s, then the finished pulse, and the next part starts a second later;
# it speaks the language the station is set to (the station follows the
# language its control reports)
code=$(bash "$src/tools/station-language.sh" "$work")
# the MMC's own settings say the language it speaks, which the station takes
# until the control reports one: the same as the control is told below
if [ -n "$code" ]; then
  sed -i "/^\[LANGUAGE\]/,/^\[/ s/^Language=.*/Language=$code/" "$work/mmc/mmc2/MMC.INI"
fi
{
  printf 'auto on\ntable run 4000\ntable pulse 300\ntable gap 1000\n'
  if [ -n "$code" ]; then printf 'lang %s\n' "$code"; fi
} | socat -t 2 - "UNIX-CONNECT:$run/control.sock" >/dev/null
echo "Control simulator ready; station data in $work"
"$work/korvane" || rc=$?
exit "${rc:-0}"
