# The two set-up commands of the README, plus the benchmark.
JOBS  ?= $(shell nproc)
CMAKE ?= cmake

.PHONY: run test bench deps

deps:
	@bash scripts/install-deps

build/release/build.ninja:
	$(CMAKE) -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release

build/test/build.ninja:
	$(CMAKE) -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DENGINE_SANITIZE=ON

run: deps build/release/build.ninja
	$(CMAKE) --build build/release -j $(JOBS)
	bash scripts/run-demo build/release

test: deps build/test/build.ninja
	$(CMAKE) --build build/test -j $(JOBS)
	cd build/test && ctest --output-on-failure -j $(JOBS) --timeout 300

bench: deps build/release/build.ninja
	$(CMAKE) --build build/release -j $(JOBS) --target benchmarks
	bash scripts/run-benchmarks build/release
