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

# Every fuzz target for FUZZ_SECONDS each, with the engine libraries instrumented for libFuzzer (clang).
# New inputs that reach new code are kept in fuzz/corpus/<target>; a crash stops the run and leaves its
# input in build/fuzz/.
FUZZ_SECONDS ?= 60
# The targets are the files fuzz/<target>_fuzz.cpp, as fuzz/CMakeLists.txt finds them.
FUZZ_TARGETS := $(sort $(patsubst fuzz/%_fuzz.cpp,%,$(wildcard fuzz/*_fuzz.cpp)))

fuzz:
	@bash scripts/install-deps fuzz
	@test -f build/fuzz/build.ninja || CC=clang CXX=clang++ $(CMAKE) -S . -B build/fuzz -G Ninja \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENGINE_FUZZ=ON -DENGINE_TESTS=OFF
	$(CMAKE) --build build/fuzz -j $(JOBS) --target $(addprefix fuzz_,$(FUZZ_TARGETS))
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p fuzz/corpus/$$t build/fuzz/seeds/$$t && \
	  echo "fuzz: $$t for $(FUZZ_SECONDS) s" && \
	  FUZZ_SEED_DIR=build/fuzz/seeds/$$t build/fuzz/bin/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) \
	    -artifact_prefix=build/fuzz/ -print_final_stats=1 fuzz/corpus/$$t build/fuzz/seeds/$$t || exit 1; \
	done
