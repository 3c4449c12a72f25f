# Two set-up commands: `make run` and `make test`. Both install what is missing first.
ARGS ?=
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
WERROR ?= OFF

.PHONY: run test bench deps build release asan clean

deps:
	@scripts/install-deps

build/release/build.ninja: | deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_WERROR=$(WERROR) $(CMAKE_FLAGS)

build/asan/build.ninja: | deps
	cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_SANITIZE=ON -DTOLVANE_WERROR=$(WERROR) $(CMAKE_FLAGS)

release: deps build/release/build.ninja
	cmake --build build/release -j $(JOBS)

asan: deps build/asan/build.ninja
	cmake --build build/asan -j $(JOBS)

run: release
	./build/release/app/tolvane $(ARGS)

test: asan
	cd build/asan && ctest --output-on-failure -j $(JOBS) --timeout 300

bench: release
	./build/release/bench/tolvane_bench $(BENCH_ARGS)

clean:
	rm -rf build
