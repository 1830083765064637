#!/bin/sh
# Builds the Free Pascal side of the formula speed comparison
# (bench/formulas_vs_fpc.cpp) into the given folder, default build/fpc.
# Does nothing when fpc is not installed (Debian package fp-compiler).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/fpc}
command -v fpc >/dev/null 2>&1 || { echo "fpc not installed: no Free Pascal comparison"; exit 0; }
mkdir -p "$out"
fpc -O3 -Xs -v0 -FU"$out" -o"$out/formulas" "$root/tools/fpc/formulas.pas" >/dev/null
echo "built $out/formulas"
