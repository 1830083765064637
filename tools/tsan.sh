#!/bin/sh
# Builds the tests with ThreadSanitizer in a build folder of their own and runs
# them; the NC worker and its jobs, the record writer and the link's peers are
# the program's threads.
#   tools/tsan.sh                  every test program (by hand)
#   tools/tsan.sh machine_tests    only the named test programs (by hand)
#   tools/tsan.sh threads          the threaded tests in a program of their own,
#                                  building nothing else (CI: make tsan-threads)
# TSAN_BUILD (default build-tsan) names the folder, JOBS the parallel jobs (3).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TSAN_BUILD:-$root/build-tsan}
jobs=${JOBS:-3}
threads=OFF
[ "$*" = threads ] && threads=ON
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_WERROR="${KV_WERROR:-OFF}" \
    -DKV_THREAD_TESTS=$threads \
    -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
if [ $threads = ON ]; then
    cmake --build "$build" -j "$jobs" --target thread_tests
elif [ $# -gt 0 ]; then
    cmake --build "$build" -j "$jobs" --target "$@"
else
    cmake --build "$build" -j "$jobs"
fi
# A report fails the run; Qt's own libraries are not instrumented (tools/tsan.supp).
# Some tests start processes (QProcess forks) while threads run.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 die_after_fork=0 suppressions=$root/tools/tsan.supp ${TSAN_OPTIONS:-}"
export QT_QPA_PLATFORM=offscreen
if [ $threads = ON ]; then
    echo "== thread_tests"
    cd "$build/tests" && exec ./thread_tests --gtest_brief=1
fi
status=0
for t in $(find "$build/tests" -type f -name '*_tests' -perm -u+x | sort); do
    name=$(basename "$t")
    [ "$name" = thread_tests ] && continue
    if [ $# -gt 0 ]; then
        case " $* " in *" $name "*) ;; *) continue ;; esac
    fi
    # The test of the script engine's stack limit measures the real stack,
    # which the sanitizer's larger frames exceed.
    filter='*'
    [ "$name" = script_tests ] && filter='-ScriptLimits.RecursionStopsWithinTheThreadsRealStack'
    echo "== $name"
    (cd "$(dirname "$t")" && "$t" --gtest_brief=1 --gtest_filter="$filter") || status=1
done
exit $status
