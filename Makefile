# A thin wrapper around CMake for people who just want to type make.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PORT ?=

.PHONY: all deps configure test demo fuzz bench install package clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

deps:
	bash scripts/install-deps

configure:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

test: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: deps all
	bash scripts/demo $(BUILD)

bench:
	bash scripts/install-deps libbenchmark-dev
	cmake -S . -B build-bench -DRAVEL_BENCH=ON -DRAVEL_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build-bench -j $(JOBS)
	python3 bench/run.py build-bench

PREFIX ?= /usr/local
install: all
	cmake --install $(BUILD) --prefix $(PREFIX)

package: deps
	bash scripts/install-deps dpkg-dev file
	cmake -S . -B build-package -DRAVEL_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build-package -j $(JOBS)
	cd build-package && cpack
	@ls build-package/*.deb

FUZZ_SECONDS ?= 60
fuzz:
	bash scripts/install-deps clang libclang-rt-14-dev
	CXX=clang++ cmake -S . -B build-fuzz -DRAVEL_FUZZ=ON -DRAVEL_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build build-fuzz -j $(JOBS)
	bash scripts/run-fuzz build-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) build-fuzz build-sanitize build-bench build-package
