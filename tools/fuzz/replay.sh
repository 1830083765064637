#!/bin/sh
# Replays the saved fuzz corpora (tools/fuzz/corpus/<name>/) through their
# targets built with the address and undefined-behaviour sanitizers, with no
# recovery: any report fails the run. Only the libraries the targets include
# are built, in a build folder of their own.
#   FUZZ_BUILD (default build-fuzz) names the folder, JOBS the parallel jobs (2);
#   KV_MACRO_GEN_RUNS (150) and KV_MACRO_GEN_SEED (20261215) the macro
#   generator's run (tools/fuzz/CMakeLists.txt), set anew on every run.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
jobs=${JOBS:-2}
# -O1 keeps the build short and the replay quick; float-cast-overflow is not
# part of GCC's -fsanitize=undefined.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_WERROR="${KV_WERROR:-OFF}" -DKV_SANITIZE=ON -DKV_FUZZ_REPLAY=ON \
    -DKV_MACRO_GEN_RUNS="${KV_MACRO_GEN_RUNS:-150}" -DKV_MACRO_GEN_SEED="${KV_MACRO_GEN_SEED-20261215}" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
    -DCMAKE_CXX_FLAGS="-fno-sanitize-recover=all -fsanitize=float-cast-overflow" >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_replay
exec ctest --test-dir "$build/tools/fuzz" -L fuzz-replay --no-tests=error -j "$jobs" --output-on-failure
