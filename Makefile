# A thin wrapper around CMake for people who just want to type make. Every
# target installs what it needs first, so any of them can be the first command
# on a fresh Debian machine.
BUILD ?= build
RELEASE ?= build-release
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
DESTDIR ?=

# The builds below are make's own children: with the user's -j they share its
# job slots, otherwise they take one job per core. CMake's makefiles would
# announce every folder they enter.
MAKEFLAGS += --no-print-directory
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PARALLEL = $(if $(findstring -j,$(MAKEFLAGS)),,-j $(JOBS))

.PHONY: all deps build-deps configure test demo fuzz bench install uninstall package lint-package clean

# The developers' build: warnings are errors here (and in CI), never in the
# install and package builds, where a newer compiler may warn anew.
all: configure
	+cmake --build $(BUILD) $(PARALLEL)

deps:
	bash scripts/install-deps

build-deps:
	bash scripts/install-deps --build

configure: deps
	cmake -S . -B $(BUILD) -DRAVEL_WERROR=ON -DRAVEL_TESTS=ON $(CMAKE_FLAGS) >/dev/null

# ctest counts a skipped test as passed: the last line names each and why.
test: all
	cd $(BUILD) && status=0 && { ctest --output-on-failure -j $(JOBS) || status=$$?; } && \
	  python3 $(CURDIR)/scripts/skipped-tests . && exit $$status

# Only the two programs the demonstration runs, and only what building them
# needs: the tests' packages are left to make test.
demo: build-deps
	cmake -S . -B $(BUILD) -DRAVEL_WERROR=ON -DRAVEL_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	+cmake --build $(BUILD) $(PARALLEL) --target ravelterm ravelhost
	bash scripts/demo $(BUILD)

bench:
	bash scripts/install-deps libbenchmark-dev socat xvfb xfonts-base xterm xdotool
	cmake -S . -B build-bench -DRAVEL_BENCH=ON -DRAVEL_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
	+cmake --build build-bench $(PARALLEL)
	python3 bench/run.py build-bench

# A stripped, hardened release build; DESTDIR stages it for a packager. The
# installed files and the folders the install created are listed, so
# uninstall removes exactly those.
install: build-deps
	cmake -S . -B $(RELEASE) -DRAVEL_TESTS=OFF -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	+cmake --build $(RELEASE) $(PARALLEL)
	bash scripts/install-tree install $(RELEASE) "$(DESTDIR)"

uninstall:
	@bash scripts/install-tree uninstall $(RELEASE)

package: build-deps
	bash scripts/install-deps --build dpkg-dev file
	cmake -S . -B build-package -DRAVEL_TESTS=OFF -DRAVEL_PACKAGE=ON -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
	+cmake --build build-package $(PARALLEL)
	cd build-package && cpack
	@ls build-package/*.deb

# The package must pass Debian's lintian without an error or a warning, and
# carry every hardening flag lintian looks for.
lint-package: package
	bash scripts/install-deps --build lintian
	lintian --fail-on error,warning build-package/ravelterm_*.deb
	@if lintian -I build-package/ravelterm_*.deb | grep hardening; then \
	  echo "lint-package: hardening flags are missing" >&2; exit 1; fi
	@echo "lint-package: no error, warning or hardening tag"

FUZZ_SECONDS ?= 60
fuzz:
	bash scripts/install-deps clang libclang-rt-14-dev
	CXX=clang++ cmake -S . -B build-fuzz -DRAVEL_FUZZ=ON -DRAVEL_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	+cmake --build build-fuzz $(PARALLEL)
	bash scripts/run-fuzz build-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(RELEASE) build-fuzz build-sanitize build-clang build-bench build-package
