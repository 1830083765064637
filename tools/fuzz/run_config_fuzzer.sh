#!/bin/sh
# Builds one libFuzzer target of the settings layer with clang (address and
# undefined-behaviour sanitizers) and runs it; further arguments go to
# libFuzzer, for example:
#   tools/fuzz/run_config_fuzzer.sh ini -max_total_time=600
#   tools/fuzz/run_config_fuzzer.sh machine -max_total_time=600
set -e
target=${1:?usage: run_config_fuzzer.sh ini|machine [libFuzzer arguments]}
shift
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${FUZZ_OUT:-/tmp/kv-$target-fuzz}
mkdir -p "$out/corpus"
case "$target" in
    ini) sources="$root/foundation/*.cpp" ;;
    machine) sources="$root/foundation/*.cpp $root/machine/*.cpp" ;;
    *) echo "unknown target $target" >&2; exit 2 ;;
esac
# shellcheck disable=SC2086
clang++ -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fPIC \
    -I"$root" $(pkg-config --cflags Qt6Core Qt6Gui) \
    "$root/tools/fuzz/${target}_fuzzer.cpp" $sources \
    $(pkg-config --libs Qt6Core Qt6Gui) -o "$out/${target}_fuzzer"
# seeds: the test fixtures and the demo configuration
case "$target" in
    ini)
        cp "$root"/tests/foundation/data/*.ini "$root"/demo/korvane.ini "$root"/demo/conf/* "$out/corpus/" ;;
    machine)
        c="$root/demo/conf"
        { cat "$c/DEMO.MAS"; printf '#FILE\n'; cat "$c/DEMO.WKZ"; printf '#FILE\n'; cat "$c/DEMO_STD.BSL"
          printf '#FILE\n'; cat "$c/WORKLIST.DAT"; } > "$out/corpus/demo"
        cp "$root"/tools/fuzz/corpus/machine/* "$out/corpus/" ;;
esac
cd "$out"  # findings are written to the working folder
"$out/${target}_fuzzer" -timeout=10 -rss_limit_mb=2048 -max_len=16384 "$@" "$out/corpus"
