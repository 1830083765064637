#!/bin/sh
# Builds the control-link frame libFuzzer target with clang (address and
# undefined-behaviour sanitizers, no recovery) and runs it on a copy of the
# committed seeds; arguments go to libFuzzer, for example:
#   tools/fuzz/run_ddeframe_fuzzer.sh -max_total_time=600
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-/tmp/kv-ddeframe-fuzz}
mkdir -p "$out/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -I"$root" "$root"/tools/fuzz/ddeframe_fuzzer.cpp "$root"/platform/dde/ddeframe.cpp \
    -o "$out/ddeframe_fuzzer"
cp "$root"/tools/fuzz/corpus/ddeframe/* "$out/corpus/"
"$out/ddeframe_fuzzer" -timeout=10 -rss_limit_mb=2048 -max_len=16384 "$@" "$out/corpus"
