#!/bin/sh
# Builds the libFuzzer target of the 840D line simulation (the cycle lines of both 840D classes) with clang (address and undefined-behaviour
# sanitizers) and runs it on the committed seeds in tools/fuzz/corpus/linesim;
# new inputs go to a working corpus beside the build, findings to its folder.
# Arguments go to libFuzzer, for example:
#   tools/fuzz/run_linesim_fuzzer.sh -max_total_time=600
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-/tmp/kv-linesim-fuzz}
mkdir -p "$out/corpus" "$out/obj"
flags="-std=c++20 -O1 -g -fPIC -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
qtc=$(pkg-config --cflags Qt6Gui Qt6Core)
# the libraries below the machine once, then the target
for src in "$root"/foundation/*.cpp "$root"/machine/*.cpp; do
    obj="$out/obj/$(basename "$(dirname "$src")")_$(basename "$src" .cpp).o"
    [ "$obj" -nt "$src" ] || clang++ $flags -I"$root" $qtc -c "$src" -o "$obj"
done
clang++ $flags -fsanitize=fuzzer -I"$root" $qtc -DKV_SOURCE_DIR="\"$root\"" "$root/tools/fuzz/linesim_fuzzer.cpp" \
    "$out"/obj/*.o $(pkg-config --libs Qt6Gui Qt6Core) -lz -o "$out/linesim_fuzzer"
export QT_QPA_PLATFORM=offscreen
cd "$out"  # findings are written to the working folder
"$out/linesim_fuzzer" -timeout=10 -rss_limit_mb=2048 -max_len=8192 "$@" "$out/corpus" "$root/tools/fuzz/corpus/linesim"
