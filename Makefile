# The two set-up commands of the README, plus the benchmark and the fuzzers.
JOBS  ?= $(shell nproc)
CMAKE ?= cmake

.PHONY: run test bench deps fuzz tsan

deps:
	@bash scripts/install-deps

build/release/build.ninja:
	$(CMAKE) -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release

build/test/build.ninja:
	$(CMAKE) -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DENGINE_SANITIZE=ON

# Only what the demo runs on: the program, and the demo's built asset tree (its text files, and its pictures, sounds,
# movies, fonts and 3D hero with the tools that make them), and render_model, which draws the hero.
RUN_TARGETS := quaybridge demo_tree demo_assets demo_fonts demo_model render_model

run: deps build/release/build.ninja
	$(CMAKE) --build build/release -j $(JOBS) --target $(RUN_TARGETS)
	bash scripts/run-demo build/release

test: deps build/test/build.ninja
	$(CMAKE) --build build/test -j $(JOBS)
	cd build/test && ctest --output-on-failure -j $(JOBS) --timeout 300

# The tests built with ThreadSanitizer and run once: any report of the checker fails the test it came from.
# Reports inside third-party libraries are suppressed in scripts/tsan.supp, each with its reason.
build/tsan/build.ninja:
	$(CMAKE) -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DENGINE_TSAN=ON

tsan: deps build/tsan/build.ninja
	$(CMAKE) --build build/tsan -j $(JOBS)
	cd build/tsan && TSAN_OPTIONS="suppressions=$(CURDIR)/scripts/tsan.supp second_deadlock_stack=1 $(TSAN_OPTIONS)" \
	  ctest --output-on-failure -j $(JOBS) --timeout 600

bench: deps build/release/build.ninja
	$(CMAKE) --build build/release -j $(JOBS) --target benchmarks
	bash scripts/run-benchmarks build/release

# Every fuzz target for FUZZ_SECONDS each, FUZZ_JOBS at a time, with the engine libraries and the Ogg, Vorbis
# and Theora decoders (built from Debian's sources, fuzz/build-codecs) instrumented for libFuzzer (clang).
# Each target's output is kept in build/fuzz/log/<target>.log, the inputs a run adds in build/fuzz/corpus/<target>
# (the checkout's fuzz/corpus/<target> is read too), and what a target finds in build/fuzz/crash/<target>/. The
# table at the end gives each target's coverage at start and end, its runs and its result; a target that found
# a crash, leak, hang or timeout (10 s per input) fails the run once the others have finished.
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= $(shell echo $$(( $$(nproc) / 2 > 0 ? $$(nproc) / 2 : 1 )))
# The targets are the files fuzz/<target>_fuzz.cpp, as fuzz/CMakeLists.txt finds them.
FUZZ_TARGETS := $(sort $(patsubst fuzz/%_fuzz.cpp,%,$(wildcard fuzz/*_fuzz.cpp)))
FUZZ_CODECS := $(CURDIR)/build/fuzz/codecs

fuzz:
	@bash scripts/install-deps fuzz
	@bash fuzz/build-codecs $(FUZZ_CODECS)
	@# A fuzz build configured before the instrumented codecs existed found the system's: configure it anew.
	@grep -qs "CMAKE_PREFIX_PATH:.*=$(FUZZ_CODECS)$$" build/fuzz/CMakeCache.txt || rm -f build/fuzz/CMakeCache.txt
	@test -f build/fuzz/CMakeCache.txt || CC=clang CXX=clang++ $(CMAKE) -S . -B build/fuzz -G Ninja \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_FUZZ=ON -DENGINE_TESTS=OFF -DCMAKE_PREFIX_PATH=$(FUZZ_CODECS)
	$(CMAKE) --build build/fuzz -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	@bash fuzz/run-fuzzers build/fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_TARGETS)
