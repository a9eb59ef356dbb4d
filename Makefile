# The two commands a newcomer needs are `make run` and `make test`; both install what is missing.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G Ninja

.PHONY: all deps configure build run test test-core test-asan fuzz bench versions clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -x $(BUILD)/vantorel-image-tools ]; then $(BUILD)/vantorel-image-tools; \
	else echo "The window is not built yet; the command table runs without it: $(BUILD)/vantorel-headless"; fi

versions:
	@scripts/print-versions

test: build versions
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --timeout 900
	@if [ -f ui/package.json ]; then scripts/test-ui $(BUILD); fi

test-core: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -L core

# The core tests and the fuzz targets' replays under AddressSanitizer and UBSan.
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DVANTOREL_SANITIZE=ON \
	  -DVANTOREL_APP=OFF -DVANTOREL_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -L core --timeout 1800

# libFuzzer builds of the fuzz targets (clang 16, ASan + UBSan); libFuzzer adds what it finds to the
# first folder it is given, so run one on a scratch copy of the seeds, e.g.
#   cp -r fuzz/seeds/fuzz_list_webp_chunks /tmp/c && build-fuzz/fuzz/fuzz_list_webp_chunks -max_total_time=60 /tmp/c
fuzz: deps
	CC=clang-16 CXX=clang++-16 cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DVANTOREL_SANITIZE=ON -DVANTOREL_LIBFUZZER=ON -DVANTOREL_APP=OFF -DVANTOREL_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

bench: build
	@bench/run-all $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
