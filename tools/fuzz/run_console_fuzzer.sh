#!/bin/sh
# Builds the console-file and positioner libFuzzer target with clang (address
# and undefined-behaviour sanitizers) and runs it; arguments go to libFuzzer,
# for example: tools/fuzz/run_console_fuzzer.sh -max_total_time=600
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-/tmp/kv-console-fuzz}
mkdir -p "$out/corpus"
clang++ -std=c++20 -O1 -g -fPIC -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" $(pkg-config --cflags Qt6Core Qt6Gui) \
    "$root"/tools/fuzz/console_fuzzer.cpp "$root"/items/uconsolecups.cpp "$root"/items/consolepositioner.cpp \
    "$root"/machine/*.cpp "$root"/foundation/*.cpp \
    $(pkg-config --libs Qt6Core Qt6Gui) -o "$out/console_fuzzer"
# seeds: the demo console file and the test files, each followed by a few positions
printf '\000\001\020\020\000\002\060\020\031\201\000\000\000' > "$out/positions"
for f in "$root"/demo/conf/Traversen.ini; do
    cat "$f" "$out/positions" > "$out/corpus/$(basename "$f")"
done
cp "$root"/tools/fuzz/corpus/console/* "$out/corpus/"
cd "$out"  # findings are written to the working folder
"$out/console_fuzzer" -timeout=10 -rss_limit_mb=2048 -max_len=8192 "$@" "$out/corpus"
