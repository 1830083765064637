#!/bin/sh
# Builds the station's tests with AddressSanitizer and UndefinedBehaviorSanitizer
# in a build folder of their own and runs the road of a job through the real
# start-up (the tests named by the filter), then the tests of what macros hand
# the program (each object freed once, by its one owner) and the script routines
# on the document's events (a macro's and a palette button's); any report fails the run.
#   tools/asan.sh                       the road, the macro ownership and routine tests
#   ASAN_FILTER='Station*' tools/asan.sh  other tests of the station (and the macro tests)
# ASAN_BUILD (default build-asan) names the folder, JOBS the parallel jobs (3).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ASAN_BUILD:-$root/build-asan}
jobs=${JOBS:-3}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_WERROR="${KV_WERROR:-OFF}" -DKV_SANITIZE=ON \
    -DCMAKE_CXX_FLAGS="-fno-sanitize-recover=all" >/dev/null
cmake --build "$build" -j "$jobs" --target app_tests korvane controlsim script_tests items_tests scripting_tests editor_tests
export ASAN_OPTIONS="detect_leaks=0 abort_on_error=1 ${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1 halt_on_error=1 ${UBSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen
# program, folder, tests
run() {
    (cd "$build/tests/$2" && "./$1" --gtest_brief=1 --gtest_filter="$3")
}
run app_tests app "${ASAN_FILTER:-RoadAsShipped.*}"
run script_tests platform 'ScriptOwnership.*'
run items_tests items 'ItemTest.*Group*:ItemTest.*List*:ItemTest.*Undo*:ItemTest.*Leave*:ItemTest.*Watched*'
run scripting_tests scripting 'DocumentScriptTest.*:BaseObjs.*:RefLists.*:ItemScripts.*:Konturen.*:*DocumentHandlerTest*'
run editor_tests editor 'PaletteTest.*:*AMacroButtonsRoutine*:EditorTest.TheTreeFollowsWorkThatFreesItems:EditorTest.AMacroThatTakesItemsOutOfTheProgram*'
