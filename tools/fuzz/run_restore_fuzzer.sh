#!/bin/sh
# Builds the libFuzzer target of restoring a backup archive (confinement to
# the installation folder asserted inside the target) with clang (address and
# undefined-behaviour sanitizers) and runs it on the committed seeds in
# tools/fuzz/corpus/restore; arguments go to libFuzzer, for example:
#   tools/fuzz/run_restore_fuzzer.sh -max_total_time=600
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-/tmp/kv-restore-fuzz}
mkdir -p "$out/corpus" "$out/obj"
flags="-std=c++20 -O1 -g -fPIC -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
qtc=$(pkg-config --cflags Qt6Gui Qt6Core)
# the units below the restore once, then the target
for src in "$root"/foundation/*.cpp "$root"/operator/modules/restorezip.cpp "$root"/operator/modules/backupzip.cpp \
           "$root"/operator/modules/backupsets.cpp; do
    obj="$out/obj/$(basename "$(dirname "$src")")_$(basename "$src" .cpp).o"
    [ "$obj" -nt "$src" ] || clang++ $flags -I"$root" $qtc -c "$src" -o "$obj"
done
clang++ $flags -fsanitize=fuzzer -I"$root" $qtc "$root/tools/fuzz/restore_fuzzer.cpp" "$out"/obj/*.o \
    $(pkg-config --libs Qt6Gui Qt6Core libzip) -o "$out/restore_fuzzer"
# seeds: the committed corpus (found inputs stay in the working copy)
cp "$root"/tools/fuzz/corpus/restore/* "$out/corpus/"
cd "$out"  # findings are written to the working folder
"$out/restore_fuzzer" -timeout=10 -rss_limit_mb=2048 -max_len=16384 "$@" "$out/corpus"
