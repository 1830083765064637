#!/bin/sh
# Builds the script engine's libFuzzer target with clang (address and
# undefined-behaviour sanitizers) and runs it; arguments go to libFuzzer,
# for example: tools/fuzz/run_script_fuzzer.sh -max_total_time=600
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-/tmp/kv-script-fuzz}
mkdir -p "$out/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" "$root"/tools/fuzz/script_fuzzer.cpp "$root"/platform/script/*.cpp \
    "$root"/foundation/sysutils.cpp -o "$out/script_fuzzer"
# seeds: the golden case table and programs
awk -F' [|] ' '!/^#/ && NF == 2 { print $2 > sprintf("%s/corpus/case%04d", out, NR) }' out="$out" \
    "$root/tests/platform/data/script_cases.txt"
cp "$root/tests/platform/data/script_programs.txt" "$out/corpus/programs"
"$out/script_fuzzer" -timeout=10 -rss_limit_mb=2048 -max_len=4096 "$@" "$out/corpus"
