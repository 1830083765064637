BUILD ?= build
JOBS ?= $(shell nproc)
# Compiler warnings are errors with KV_WERROR=ON (CI sets it). It is passed on
# every configure, here and in the scripts below, so a build folder made
# before follows it rather than keeping what it had.
KV_WERROR ?= OFF
export KV_WERROR

.PHONY: all deps build test bench run tsan tsan-threads asan fuzz-replay clean

all: build

deps:
	@bash tools/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_WERROR=$(KV_WERROR) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

run: deps
	@bash tools/run-station.sh $(BUILD) $(JOBS)

bench: build
	@sh tools/build_fpc_formulas.sh $(BUILD)/fpc
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b; done

# The tests under ThreadSanitizer, in build-tsan (by hand).
tsan: deps
	@JOBS=$(JOBS) sh tools/tsan.sh

# The threaded tests alone under ThreadSanitizer, built as one program of
# their own in build-tsan; CI runs it after the tests.
tsan-threads: deps
	@JOBS=$(JOBS) sh tools/tsan.sh threads

# The road of a job through the real start-up, and what macros hand the
# program, under AddressSanitizer and UndefinedBehaviorSanitizer, in build-asan.
asan: deps
	@JOBS=$(JOBS) sh tools/asan.sh

# The saved fuzz inputs (tools/fuzz/corpus/<name>/), after an empty input,
# replayed through their targets under AddressSanitizer and
# UndefinedBehaviorSanitizer, no recovery, in build-fuzz; CI runs it after the tests.
fuzz-replay: deps
	@JOBS=$(JOBS) sh tools/fuzz/replay.sh

clean:
	rm -rf $(BUILD)
