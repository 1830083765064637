#!/bin/sh
# Builds the libFuzzer target of the document's DXF reader with clang (address
# and undefined-behaviour sanitizers) and runs it on its seed corpus (the DXF
# fixtures of the tests); the arguments go to libFuzzer, for example:
#   tools/fuzz/run_dxfmodel_fuzzer.sh -runs=1000000
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-/tmp/kv-dxfmodel-fuzz}
mkdir -p "$out/corpus" "$out/obj"
flags="-std=c++20 -O1 -g -fPIC -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
qt=$(pkg-config --cflags --libs Qt6Gui Qt6Core)
# The drawing model alone: the export in the same folder needs the items.
for src in "$root"/foundation/*.cpp "$root"/document/dxf/obdxf*.cpp "$root"/document/visit/visiterrors.cpp; do
    obj="$out/obj/$(basename "$src" .cpp).o"
    [ "$obj" -nt "$src" ] || clang++ $flags -I"$root" $(pkg-config --cflags Qt6Gui Qt6Core) -c "$src" -o "$obj"
done
clang++ $flags -fsanitize=fuzzer -I"$root" "$root/tools/fuzz/dxfmodel_fuzzer.cpp" "$out"/obj/*.o $qt \
    -o "$out/dxfmodel_fuzzer"
for f in "$root"/tests/document/data/*.dxf "$root"/tests/foundation/data/*.dxf; do
    [ -f "$f" ] && cp "$f" "$out/corpus/"
done
export QT_QPA_PLATFORM=offscreen
"$out/dxfmodel_fuzzer" -timeout=10 -rss_limit_mb=2048 -max_len=16384 "$@" "$out/corpus"
