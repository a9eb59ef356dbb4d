# The two commands a newcomer needs are `make run` and `make test`; both install what is missing,
# each only what it uses (scripts/install-deps names the groups).
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc)
PREFIX     ?= /usr/local
DESTDIR    ?=
CMAKE_GEN  := -G Ninja
PROGRAM    := $(BUILD)/vantorel-image-tools

.PHONY: all deps configure build program run test test-core test-asan test-debian-node lint lint-ui contract fuzz \
        bench versions install uninstall package package-test clean

all: build

deps:
	@scripts/install-deps

# `make build` and `make test` configure $(BUILD) with the tests and benchmarks. `make run`,
# `make install` and `make package` build only the program, so when they configure first they leave
# the tests out (their libraries are not installed then); a later `make test` switches them on.
configure:
	@scripts/install-deps test
	@if [ ! -f $(BUILD)/build.ninja ] || grep -qE '^VANTOREL_(TESTS|BENCH):BOOL=OFF' $(BUILD)/CMakeCache.txt; then \
	  cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOREL_TESTS=ON -DVANTOREL_BENCH=ON; fi

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The programs alone (the window and the command-line `vantorel`): what `make run`,
# `make install` and `make package` need.
program:
	@scripts/install-deps run
	@[ -f $(BUILD)/build.ninja ] || cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVANTOREL_TESTS=OFF -DVANTOREL_BENCH=OFF
	@if grep -q '^VANTOREL_APP:BOOL=OFF' $(BUILD)/CMakeCache.txt; then \
	  echo "make: $(BUILD) is configured without the window (VANTOREL_APP=OFF); reconfigure it with -DVANTOREL_APP=ON" >&2; exit 1; fi
	cmake --build $(BUILD) -j $(JOBS) --target vantorel-image-tools vantorel

run: program
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2; \
	  echo "Without a desktop, run it on a virtual X server: xvfb-run -a make run (xvfb-run is in Debian's xvfb package)" >&2; \
	  exit 1; fi
	$(PROGRAM)

versions:
	@scripts/print-versions

test: build versions lint
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 900
	@if [ -f ui/package.json ]; then scripts/test-ui $(BUILD) && $(MAKE) --no-print-directory test-debian-node; fi

# The page's lint, build and unit tests again under Debian 12's own node 18, whatever node this
# machine has (a sandbox; nothing is installed).
test-debian-node:
	scripts/with-debian-node scripts/lint-ui
	VANTOREL_UI_DIST=$(abspath $(BUILD))/ui-debian-node-dist scripts/with-debian-node scripts/test-ui --unit $(BUILD)

# The page's types, guards and samples of the records (ui/src/bridge/records.*), written again from
# the native side's tables (src/commands/record_table.h); make test fails while they differ.
contract: configure
	cmake --build $(BUILD) -j $(JOBS) --target vantorel-records-ts vantorel-record-samples
	scripts/contract write $(BUILD)

# Every linter of the tree, one target per part; `make test` runs them all.
lint: lint-ui

# The page: type checks and ESLint, whose import zones keep the features apart and the native
# side behind bridge/.
lint-ui:
	@scripts/install-deps lint
	@if [ -f ui/package.json ]; then scripts/lint-ui; fi

test-core: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L core

# The core tests and the fuzz targets' replays under AddressSanitizer and UBSan.
test-asan:
	@scripts/install-deps asan
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DVANTOREL_SANITIZE=ON \
	  -DVANTOREL_APP=OFF -DVANTOREL_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -L core --timeout 1800

# libFuzzer builds of the fuzz targets (clang 16, ASan + UBSan); libFuzzer adds what it finds to the
# first folder it is given, so run one on a scratch copy of the seeds, e.g.
#   cp -r fuzz/seeds/fuzz_list_webp_chunks /tmp/c && build-fuzz/fuzz/fuzz_list_webp_chunks -max_total_time=60 /tmp/c
fuzz:
	@scripts/install-deps fuzz
	CC=clang-16 CXX=clang++-16 cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVANTOREL_SANITIZE=ON -DVANTOREL_LIBFUZZER=ON -DVANTOREL_APP=OFF -DVANTOREL_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

bench: build
	@scripts/install-deps bench
	@bench/run-all $(BUILD)

# The window program, its desktop entry, icons, AppStream metainfo and manual page, and the
# command-line program `vantorel` with its manual page, under $(PREFIX);
# DESTDIR stages the tree elsewhere (packaging, tests).
install: program
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"
	@if [ -z "$(DESTDIR)" ]; then \
	  command -v gtk-update-icon-cache >/dev/null && gtk-update-icon-cache -q -t -f "$(PREFIX)/share/icons/hicolor" || true; \
	  command -v update-desktop-database >/dev/null && update-desktop-database -q "$(PREFIX)/share/applications" || true; \
	fi

# Removes what the last `make install` wrote (CMake lists it in install_manifest.txt).
uninstall:
	@if [ ! -f $(BUILD)/install_manifest.txt ]; then echo "make uninstall: nothing was installed from $(BUILD)" >&2; exit 1; fi
	@while IFS= read -r file; do rm -fv "$$file"; done < $(BUILD)/install_manifest.txt

# A .deb of the program (CPack; Depends worked out by dpkg-shlibdeps), written to $(BUILD).
package:
	@scripts/install-deps package
	@$(MAKE) --no-print-directory program
	cd $(BUILD) && cpack -G DEB

# The .deb's fields and contents, and lintian's verdict on it.
package-test: package
	scripts/check-package $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
