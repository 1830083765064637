#!/bin/sh
# Builds the libFuzzer target of the item file container and item readers with
# clang (address and undefined-behaviour sanitizers) and runs it on seeds made
# by the program's own sample writer and on the saved corpus tools/fuzz/corpus/item;
# arguments go to libFuzzer, for example:
#   tools/fuzz/run_item_fuzzer.sh -runs=1000000
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-/tmp/kv-item-fuzz}
mkdir -p "$out/corpus" "$out/obj"
flags="-std=c++20 -O1 -g -fPIC -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
qtc=$(pkg-config --cflags Qt6Gui Qt6Core)
# the libraries below the items once, then the target
for src in "$root"/foundation/*.cpp "$root"/machine/*.cpp "$root"/items/*.cpp; do
    obj="$out/obj/$(basename "$(dirname "$src")")_$(basename "$src" .cpp).o"
    [ "$obj" -nt "$src" ] || clang++ $flags -I"$root" $qtc -c "$src" -o "$obj"
done
clang++ $flags -fsanitize=fuzzer -I"$root" $qtc "$root/tools/fuzz/item_fuzzer.cpp" "$out"/obj/*.o \
    $(pkg-config --libs Qt6Gui Qt6Core) -lz -o "$out/item_fuzzer"
# seeds: a sample panel file as each layout reads it (first byte: the layout)
python3 "$root/tools/ldf_reader.py" write-container "$out/c.ldf"
python3 "$root/tools/ldf_reader.py" write-plain "$out/p.ldf"
python3 "$root/tools/ldf_reader.py" write-legacy "$out/l.ldf"
{ printf '\000'; cat "$out/c.ldf"; } > "$out/corpus/container"
{ printf '\001'; tail -c +5 "$out/p.ldf"; } > "$out/corpus/plain"
{ printf '\002'; cat "$out/l.ldf"; } > "$out/corpus/legacy"
{ printf '\004'; tail -c +5 "$out/p.ldf"; } > "$out/corpus/encoded"
export QT_QPA_PLATFORM=offscreen
cd "$out"  # findings are written to the working folder
"$out/item_fuzzer" -timeout=10 -rss_limit_mb=2048 -max_len=16384 "$@" "$out/corpus" "$root/tools/fuzz/corpus/item"
