# The two commands: `make run` and `make test`. Both install what is missing and build first.
BUILD  ?= build
JOBS   ?= $(shell nproc)
CMAKE_FLAGS ?=
ARGS   ?=

configure = cmake -S . -B $(1) -G Ninja -Wno-dev $(2) $(CMAKE_FLAGS) >/dev/null

.PHONY: all deps build run test test-slow bench asan tsan valgrind fuzz format clean

all: build

deps:
	@bash scripts/deps.sh

build: deps
	@$(call configure,$(BUILD),-DCMAKE_BUILD_TYPE=RelWithDebInfo)
	@cmake --build $(BUILD) -j $(JOBS)

# With a display the sample disc plays in a window (closing it is the power button: exit code
# 64, a normal end here). Without one the remote input of tools/run/selfplay.txt starts a game
# from the menu in which the computer plays itself, for RUN_FRAMES passes, and the last frame is
# kept as a PNG. Both print the console (the moves among it) without the start-up trace.
SHOT ?= $(BUILD)/last-frame.png
RUN_FRAMES ?= 3000
run: SHELL := /bin/bash
run: .SHELLFLAGS := -o pipefail -c
run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	    { $(BUILD)/bin/brask --disc disc --window --log $(ARGS) 2>&1 || [ $$? -eq 64 ]; } | grep -v '^app: '; \
	else \
	    { $(BUILD)/bin/brask --disc disc --log --input tools/run/selfplay.txt --frames $(RUN_FRAMES) --shot $(SHOT) $(ARGS) 2>&1 && echo "last frame: $(SHOT)"; } | grep -v '^app: '; \
	fi

# The tripwire is armed for every test run: a read of outside bytes, or a block of 64 KiB or more,
# made outside a load scope and not marked fails its test, naming the site.
# TRIPWIRE=record:DIR only records the sites (tools/tripwire/summary.py DIR names them);
# TRIPWIRE= runs without it.
TRIPWIRE ?= fail
test: build
	cd $(BUILD) && BRASK_TRIPWIRE=$(TRIPWIRE) ctest --output-on-failure -j $(JOBS) -LE slow

test-slow: build
	cd $(BUILD) && BRASK_TRIPWIRE=$(TRIPWIRE) ctest --output-on-failure -j $(JOBS) -L slow

# Address checks make each script call's frame about 8 KiB, so the 1,000 nested calls a script
# may make need more than the usual 8 MiB stack.
asan: deps
	@$(call configure,build-asan,-DCMAKE_BUILD_TYPE=Debug -DBRASK_SANITIZE=address -DBRASK_SYSTEM_MALLOC=ON)
	@cmake --build build-asan -j $(JOBS)
	ulimit -s 65536 2>/dev/null || true; cd build-asan && BRASK_TRIPWIRE=$(TRIPWIRE) ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) -LE slow

tsan: deps
	@$(call configure,build-tsan,-DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRASK_SANITIZE=thread -DBRASK_SYSTEM_MALLOC=ON)
	@cmake --build build-tsan -j $(JOBS)
	cd build-tsan && BRASK_TRIPWIRE=$(TRIPWIRE) TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/scripts/tsan.supp" ctest --output-on-failure -j $(JOBS) -LE slow

# The system allocator without a sanitizer: the discs whose scripts delete objects from the
# engine's callbacks, and the nested event drains' own tests, run under valgrind (label "valgrind").
valgrind: deps
	@$(call configure,build-valgrind,-DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRASK_SYSTEM_MALLOC=ON)
	@cmake --build build-valgrind -j $(JOBS) --target brask platform_game_tests
	cd build-valgrind && BRASK_TRIPWIRE=$(TRIPWIRE) ctest --output-on-failure -j $(JOBS) -L valgrind

bench: deps
	@bash scripts/deps.sh scripts/bench-packages.txt
	@$(call configure,build-bench,-DCMAKE_BUILD_TYPE=Release -DBRASK_BENCH=ON)
	@cmake --build build-bench -j $(JOBS)
	bash scripts/bench.sh build-bench

# The fuzz build checks addresses and undefined behaviour. FUZZ_SECONDS (per target, default 60)
# and FUZZ_JOBS (targets at a time, default 1) reach scripts/fuzz.sh from the command line too;
# FUZZ_TARGETS names the targets to run (default all).
fuzz: deps
	@bash scripts/deps.sh scripts/fuzz-packages.txt
	@$(call configure,build-fuzz,-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DBRASK_SANITIZE=address -DBRASK_SYSTEM_MALLOC=ON -DBRASK_FUZZ=ON)
	@cmake --build build-fuzz -j $(JOBS) --target fuzz_targets
	bash scripts/fuzz.sh build-fuzz $(FUZZ_TARGETS)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build build-asan build-tsan build-valgrind build-bench build-fuzz
