#!/bin/sh
# Builds the number-formatting libFuzzer target with clang (address and
# undefined-behaviour sanitizers) and runs it; arguments go to libFuzzer,
# for example: tools/fuzz/run_numfmt_fuzzer.sh -max_total_time=600
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-/tmp/kv-numfmt-fuzz}
mkdir -p "$out/corpus"
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" "$root"/tools/fuzz/numfmt_fuzzer.cpp "$root"/foundation/sysutils.cpp -o "$out/numfmt_fuzzer"
# seeds: masks and format texts as the program uses them (mode byte, ten value bytes, text)
i=0
for mask in '0.000' '#,##0.00' '0.00E+00' '00000.000' '####0' '#0.#' '0.##;(0.##);zero' \
    '%d=%f %f' '%.3f' '%8.2e' '%-10s|%5d' '%*d' '%g %n %m %x'; do
    printf '\000\000\000\000\000\000\000\200\377\077%s' "$mask" > "$out/corpus/seed$i"
    printf '\002%s\000\000\000\000\000\000\000\000\200\377\077' "$mask" > "$out/corpus/fmt$i"
    i=$((i + 1))
done
"$out/numfmt_fuzzer" -timeout=10 -rss_limit_mb=2048 -max_len=4096 "$@" "$out/corpus"
