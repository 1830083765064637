#!/bin/sh
# Builds the libFuzzer target of the 840D program reader (the simulator's build of a program) with clang (address and undefined-behaviour
# sanitizers) and runs it on the committed seeds in tools/fuzz/corpus/nc840d;
# new inputs go to a working corpus beside the build, findings to its folder.
# Arguments go to libFuzzer, for example:
#   tools/fuzz/run_nc840d_fuzzer.sh -max_total_time=600
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-/tmp/kv-nc840d-fuzz}
mkdir -p "$out/corpus" "$out/obj"
flags="-std=c++20 -O1 -g -fPIC -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
qtc=$(pkg-config --cflags Qt6Gui Qt6Core)
# the libraries below the machine once, then the target
for src in "$root"/foundation/*.cpp "$root"/machine/*.cpp; do
    obj="$out/obj/$(basename "$(dirname "$src")")_$(basename "$src" .cpp).o"
    [ "$obj" -nt "$src" ] || clang++ $flags -I"$root" $qtc -c "$src" -o "$obj"
done
clang++ $flags -fsanitize=fuzzer -I"$root" $qtc -DKV_SOURCE_DIR="\"$root\"" "$root/tools/fuzz/nc840d_fuzzer.cpp" \
    "$out"/obj/*.o $(pkg-config --libs Qt6Gui Qt6Core) -lz -o "$out/nc840d_fuzzer"
export QT_QPA_PLATFORM=offscreen
cd "$out"  # findings are written to the working folder
"$out/nc840d_fuzzer" -timeout=10 -rss_limit_mb=2048 -max_len=8192 "$@" "$out/corpus" "$root/tools/fuzz/corpus/nc840d"
