#!/bin/sh
# Builds the station's tests with AddressSanitizer and UndefinedBehaviorSanitizer
# in a build folder of their own and runs the road of a job through the real
# start-up (the tests named by the filter), then the script routines on the
# document's events (a macro's and a palette button's); any report fails the run.
#   tools/asan.sh                       the road tests and the document's routines
#   ASAN_FILTER='Station*' tools/asan.sh  other tests of the station
# ASAN_BUILD (default build-asan) names the folder, JOBS the parallel jobs (3).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ASAN_BUILD:-$root/build-asan}
jobs=${JOBS:-3}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_WERROR="${KV_WERROR:-OFF}" -DKV_SANITIZE=ON \
    -DCMAKE_CXX_FLAGS="-fno-sanitize-recover=all" >/dev/null
cmake --build "$build" -j "$jobs" --target app_tests korvane controlsim scripting_tests editor_tests
export ASAN_OPTIONS="detect_leaks=0 abort_on_error=1 ${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen
"$build/tests/scripting/scripting_tests" --gtest_brief=1 --gtest_filter='*DocumentHandlerTest*'
"$build/tests/editor/editor_tests" --gtest_brief=1 --gtest_filter='*AMacroButtonsRoutine*:EditorTest.TheTreeFollowsWorkThatFreesItems'
cd "$build/tests/app"
exec ./app_tests --gtest_brief=1 --gtest_filter="${ASAN_FILTER:-RoadAsShipped.*}"
