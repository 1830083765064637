#!/bin/sh
# Builds the libFuzzer target of the panel imports (HKN parser, both DXF panel
# loaders) with clang (address and undefined-behaviour sanitizers) and runs it
# on the import fixtures of the tests and the saved corpus tools/fuzz/corpus/import;
# arguments go to libFuzzer, for example:
#   tools/fuzz/run_import_fuzzer.sh -runs=200000
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-/tmp/kv-import-fuzz}
mkdir -p "$out/corpus" "$out/obj"
flags="-std=c++20 -O1 -g -fPIC -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
qtc=$(pkg-config --cflags Qt6Gui Qt6Core)
# the libraries below the imports once, then the target
for src in "$root"/foundation/*.cpp "$root"/machine/*.cpp "$root"/items/*.cpp "$root"/document/dxf/obdxf*.cpp \
           "$root"/document/dxf/kvdxfimport*.cpp "$root"/document/visit/visiterrors.cpp \
           "$root"/document/docformats.cpp "$root"/document/import/hknimp.cpp; do
    obj="$out/obj/$(basename "$(dirname "$src")")_$(basename "$src" .cpp).o"
    [ "$obj" -nt "$src" ] || clang++ $flags -I"$root" $qtc -c "$src" -o "$obj"
done
clang++ $flags -fsanitize=fuzzer -I"$root" $qtc "$root/tools/fuzz/import_fuzzer.cpp" "$out"/obj/*.o \
    $(pkg-config --libs Qt6Gui Qt6Core) -lz -o "$out/import_fuzzer"
# seeds: the fixtures, each behind the byte that picks its reader
for f in "$root"/tests/import/data/*.hkn; do { printf '\000'; cat "$f"; } > "$out/corpus/$(basename "$f")"; done
for f in "$root"/tests/import/data/imp_*.dxf; do
    { printf '\001'; cat "$f"; } > "$out/corpus/1_$(basename "$f")"
    { printf '\002'; cat "$f"; } > "$out/corpus/2_$(basename "$f")"
done
cp "$root"/tools/fuzz/corpus/import/* "$out/corpus/"
export QT_QPA_PLATFORM=offscreen
cd "$out"  # findings are written to the working folder
"$out/import_fuzzer" -timeout=10 -rss_limit_mb=2048 -max_len=16384 "$@" "$out/corpus" "$root/tools/fuzz/corpus/import"
