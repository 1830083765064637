#!/bin/sh
# Builds the libFuzzer target of job files (the job-file reader and the panel
# a line is put on) with clang (address and undefined-behaviour sanitizers)
# and runs it on the committed seeds in tools/fuzz/corpus/jobfile; arguments
# go to libFuzzer, for example:
#   tools/fuzz/run_jobfile_fuzzer.sh -max_total_time=600
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-/tmp/kv-jobfile-fuzz}
mkdir -p "$out/corpus" "$out/obj"
flags="-std=c++20 -O1 -g -fPIC -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined"
qtc=$(pkg-config --cflags Qt6Gui Qt6Core)
# the libraries below the job list once, then the target
for src in "$root"/foundation/*.cpp "$root"/machine/*.cpp "$root"/items/*.cpp "$root"/operator/joblist/joblines.cpp; do
    obj="$out/obj/$(basename "$(dirname "$src")")_$(basename "$src" .cpp).o"
    [ "$obj" -nt "$src" ] || clang++ $flags -I"$root" $qtc -c "$src" -o "$obj"
done
clang++ $flags -fsanitize=fuzzer -I"$root" $qtc "$root/tools/fuzz/jobfile_fuzzer.cpp" "$out"/obj/*.o \
    $(pkg-config --libs Qt6Gui Qt6Core) -lz -o "$out/jobfile_fuzzer"
# seeds: the committed corpus (found inputs stay in the working copy)
cp "$root"/tools/fuzz/corpus/jobfile/* "$out/corpus/"
export QT_QPA_PLATFORM=offscreen KV_FUZZ_PANEL="$root/demo/ldf/ALLITEMS.LDF"
cd "$out"  # findings are written to the working folder
"$out/jobfile_fuzzer" -timeout=10 -rss_limit_mb=2048 -max_len=4096 "$@" "$out/corpus"
