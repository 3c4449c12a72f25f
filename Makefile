# Two set-up commands: `make run` and `make test`. Both install what is missing first.
ARGS ?=
# One job per core, as far as the available memory holds (scripts/jobs).
JOBS ?= $(shell scripts/jobs)
CMAKE_FLAGS ?=
WERROR ?= OFF
# `make fuzz`: seconds per target, and how many targets run at once (at
# most half the cores); FUZZ_TARGETS="a b" runs only those.
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= $(shell n=$$(nproc); echo $$(( n > 1 ? n / 2 : 1 )))
FUZZ_TARGETS ?=

# The compiler cache (when installed) keys objects by paths relative to the
# checkout, so other checkouts on this machine share them.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1

.PHONY: run test bench fuzz deps build release asan clean

deps:
	@scripts/install-deps

build/release/build.ninja: | deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_WERROR=$(WERROR) $(CMAKE_FLAGS)

build/asan/build.ninja: | deps
	cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_SANITIZE=ON -DTOLVANE_WERROR=$(WERROR) $(CMAKE_FLAGS)

build/fuzz/build.ninja: | deps
	cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 $(CMAKE_FLAGS)

release: deps build/release/build.ninja
	cmake --build build/release -j $(JOBS)

asan: deps build/asan/build.ninja
	cmake --build build/asan -j $(JOBS)

# Only the program and its window module, not the tests.
run: deps build/release/build.ninja
	cmake --build build/release -j $(JOBS) --target tolvane
	./build/release/app/tolvane $(ARGS)

test: asan
	cd build/asan && ctest --output-on-failure -j $(JOBS) --timeout 300

# A target that fails to build (-k 0) leaves the others to build and run;
# fuzz/run reports it.
fuzz: deps build/fuzz/build.ninja
	-cmake --build build/fuzz --target fuzz_targets -j $(JOBS) -- -k 0
	fuzz/run build/fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_TARGETS)

bench: deps build/release/build.ninja
	cmake --build build/release -j $(JOBS) --target tolvane_bench
	./build/release/bench/tolvane_bench $(BENCH_ARGS)

clean:
	rm -rf build
