#!/bin/sh
# Builds the libFuzzer target of the AlphaCAM import (a KRV file and its 2DL
# companion after a line "#2DL") with clang (address and undefined-behaviour
# sanitizers) and runs it on the committed seeds in tools/fuzz/corpus/krv;
# arguments go to libFuzzer, for example:
#   tools/fuzz/run_krv_fuzzer.sh -max_total_time=600
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-/tmp/kv-krv-fuzz}
mkdir -p "$out/corpus" "$out/obj"
flags="-std=c++20 -O1 -g -fPIC -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
qtc=$(pkg-config --cflags Qt6Gui Qt6Core)
# the libraries below the import once, then the target
for src in "$root"/foundation/*.cpp "$root"/machine/*.cpp "$root"/items/*.cpp "$root"/document/docformats.cpp \
           "$root"/document/import/alphacam.cpp; do
    obj="$out/obj/$(basename "$(dirname "$src")")_$(basename "$src" .cpp).o"
    [ "$obj" -nt "$src" ] || clang++ $flags -I"$root" $qtc -c "$src" -o "$obj"
done
clang++ $flags -fsanitize=fuzzer -I"$root" $qtc "$root/tools/fuzz/krv_fuzzer.cpp" "$out"/obj/*.o \
    $(pkg-config --libs Qt6Gui Qt6Core) -lz -o "$out/krv_fuzzer"
# seeds: the committed corpus (found inputs stay in the working copy)
cp "$root"/tools/fuzz/corpus/krv/* "$out/corpus/"
export QT_QPA_PLATFORM=offscreen
cd "$out"  # findings are written to the working folder
"$out/krv_fuzzer" -timeout=10 -rss_limit_mb=2048 -max_len=16384 "$@" "$out/corpus"
