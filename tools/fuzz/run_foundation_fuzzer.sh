#!/bin/sh
# Builds one of the foundation's libFuzzer targets with clang (address and
# undefined-behaviour sanitizers) and runs it on its seed corpus; the first
# argument names it (dxf or stream), the rest go to libFuzzer, for example:
#   tools/fuzz/run_foundation_fuzzer.sh dxf -max_total_time=600
set -e
target=$1
shift
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-/tmp/kv-$target-fuzz}
mkdir -p "$out/corpus" "$out/obj"
flags="-std=c++20 -O1 -g -fPIC -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
qt=$(pkg-config --cflags --libs Qt6Gui Qt6Core)
# the foundation once, then the target
for src in "$root"/foundation/*.cpp; do
    obj="$out/obj/$(basename "$src" .cpp).o"
    [ "$obj" -nt "$src" ] || clang++ $flags -I"$root" $(pkg-config --cflags Qt6Gui Qt6Core) -c "$src" -o "$obj"
done
clang++ $flags -fsanitize=fuzzer -I"$root" "$root/tools/fuzz/${target}_fuzzer.cpp" "$out"/obj/*.o $qt \
    -o "$out/${target}_fuzzer"
case $target in
    dxf)
        # seeds: the DXF fixtures of the tests, read strictly and tolerantly
        for f in "$root"/tests/foundation/data/*.dxf; do
            for mode in 0 1; do
                { printf "\\$mode"; cat "$f"; } > "$out/corpus/$(basename "$f").$mode"
            done
        done ;;
    stream)
        # seeds: the stream fixtures of the tests
        for f in "$root"/tests/foundation/data/*.hex; do
            grep -v '^#' "$f" | xxd -r -p > "$out/corpus/$(basename "$f").bin"
        done ;;
esac
export QT_QPA_PLATFORM=offscreen
"$out/${target}_fuzzer" -timeout=10 -rss_limit_mb=2048 -max_len=8192 "$@" "$out/corpus"
