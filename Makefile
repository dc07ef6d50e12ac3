# A thin wrapper around CMake for people who just want to type make. Every
# target installs what it needs first, so any of them can be the first command
# on a fresh Debian machine.
BUILD ?= build
RELEASE ?= build-release
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps configure test demo fuzz bench install uninstall package lint-package clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

deps:
	bash scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Only the two programs the demonstration runs.
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target ravelterm ravelhost
	bash scripts/demo $(BUILD)

bench:
	bash scripts/install-deps libbenchmark-dev
	cmake -S . -B build-bench -DRAVEL_BENCH=ON -DRAVEL_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build-bench -j $(JOBS)
	python3 bench/run.py build-bench

# A stripped, hardened release build; DESTDIR stages it for a packager.
# The list of installed files is kept, so uninstall removes exactly those.
install: deps
	cmake -S . -B $(RELEASE) -DRAVEL_TESTS=OFF -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	cmake --build $(RELEASE) -j $(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install $(RELEASE) --strip
	sed 's|^|$(DESTDIR)|' $(RELEASE)/install_manifest.txt > $(RELEASE)/installed-files.txt

uninstall:
	@if [ ! -f $(RELEASE)/installed-files.txt ]; then \
	  echo "uninstall: nothing was installed from this tree"; exit 0; fi; \
	while IFS= read -r file || [ -n "$$file" ]; do \
	  if [ -e "$$file" ] || [ -L "$$file" ]; then rm -f -- "$$file" && echo "removed $$file"; fi; \
	done < $(RELEASE)/installed-files.txt; \
	rm -f $(RELEASE)/installed-files.txt

package: deps
	bash scripts/install-deps dpkg-dev file
	cmake -S . -B build-package -DRAVEL_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build build-package -j $(JOBS)
	cd build-package && cpack
	@ls build-package/*.deb

# The package must pass Debian's lintian without an error or a warning, and
# carry every hardening flag lintian looks for.
lint-package: package
	bash scripts/install-deps lintian
	lintian --fail-on error,warning build-package/ravelterm_*.deb
	@if lintian -I build-package/ravelterm_*.deb | grep hardening; then \
	  echo "lint-package: hardening flags are missing" >&2; exit 1; fi
	@echo "lint-package: no error, warning or hardening tag"

FUZZ_SECONDS ?= 60
fuzz:
	bash scripts/install-deps clang libclang-rt-14-dev
	CXX=clang++ cmake -S . -B build-fuzz -DRAVEL_FUZZ=ON -DRAVEL_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build build-fuzz -j $(JOBS)
	bash scripts/run-fuzz build-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(RELEASE) build-fuzz build-sanitize build-bench build-package
