#!/bin/sh
# Builds one fuzz target with clang and libFuzzer (address and undefined-behaviour
# sanitizers) and runs it on its saved corpus tools/fuzz/corpus/<name>; new
# inputs go to a working corpus outside the tree, findings to its folder.
#   tools/fuzz/run.sh NAME [libFuzzer arguments]
# for example: tools/fuzz/run.sh item -max_total_time=600
# NAME is a target tools/fuzz/NAME_fuzzer.cpp; FUZZ_BUILD (default build-libfuzzer)
# names the build folder, FUZZ_OUT (default /tmp/kv-NAME-fuzz) the working folder.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
name=${1:?usage: tools/fuzz/run.sh NAME [libFuzzer arguments]; NAME one of: $(cd "$root/tools/fuzz" && ls *_fuzzer.cpp | sed 's/_fuzzer.cpp//' | tr '\n' ' ')}
shift
if [ ! -f "$root/tools/fuzz/${name}_fuzzer.cpp" ]; then
    echo "no fuzz target $name (tools/fuzz/${name}_fuzzer.cpp)" >&2
    exit 2
fi
build=${FUZZ_BUILD:-$root/build-libfuzzer}
out=${FUZZ_OUT:-/tmp/kv-$name-fuzz}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_FUZZ_LIBFUZZER=ON \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target "fuzz_$name"
mkdir -p "$out/corpus"
corpus=$root/tools/fuzz/corpus/$name
[ -d "$corpus" ] || corpus=
export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS="suppressions=$root/tools/fuzz/lsan.supp ${LSAN_OPTIONS:-}"
# the job file target reads its panel names against a real panel
export KV_FUZZ_PANEL="$root/demo/ldf/ALLITEMS.LDF"
cd "$out"  # findings are written to the working folder
# shellcheck disable=SC2086
# (the macro target works inside its copy of the program: findings are named with the folder)
exec "$build/tools/fuzz/fuzz_$name" -artifact_prefix="$out/" -timeout=10 -rss_limit_mb=2048 -max_len=16384 "$@" "$out/corpus" $corpus
