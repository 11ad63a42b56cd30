# Entry points: `make run` (the demo) and `make test` (every test); both install what they need.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLANTH_WERROR=ON

.PHONY: all deps configure build sanitized run test test-load bench fuzz format clean stub install

all: build

deps:
	@tools/install-deps

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

configure: deps $(BUILD_DIR)/CMakeCache.txt

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The same sources with AddressSanitizer and UndefinedBehaviorSanitizer (the PHP extension and
# what runs it aside); make test runs its tests too, leaks counted as failures.
SANITIZED_DIR ?= build-asan
SANITIZED_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLANTH_WERROR=ON -DVORLANTH_SANITIZE=ON
SANITIZER_OPTIONS = ASAN_OPTIONS=detect_leaks=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

$(SANITIZED_DIR)/CMakeCache.txt:
	cmake -S . -B $(SANITIZED_DIR) $(SANITIZED_FLAGS)

sanitized: deps $(SANITIZED_DIR)/CMakeCache.txt
	cmake --build $(SANITIZED_DIR) -j $(JOBS)

# The demo site on PHP's built-in server at 127.0.0.1:$(PORT); make run PORT=9000 for another.
PORT ?= 8080
run: build
	@VORLANTH_EXTENSION=$(abspath $(BUILD_DIR))/vorlanth.so \
	  VORLANTH_DEMO_DATA=$(abspath $(BUILD_DIR))/demo-data examples/run-demo $(PORT)

test: build sanitized
	ctest --test-dir $(BUILD_DIR) --no-tests=error --output-on-failure -j $(JOBS)
	$(SANITIZER_OPTIONS) ctest --test-dir $(SANITIZED_DIR) --no-tests=error --output-on-failure -j $(JOBS)

# The load test alone, with its figures (make test runs it too).
test-load: build
	ctest --test-dir $(BUILD_DIR) --no-tests=error -L load --verbose

bench: build
	tools/install-deps bench
	bench/run-all

# Each fuzz target under libFuzzer, ASan and UBSan (clang) for FUZZ_SECONDS, FUZZ_PARALLEL at a
# time, in its own build folder; make fuzz FUZZ_SECONDS=60 for a short round.
FUZZ_SECONDS ?= 600
FUZZ_PARALLEL ?= 2
fuzz:
	tools/install-deps fuzz
	fuzz/run-all build-fuzz $(FUZZ_SECONDS) $(FUZZ_PARALLEL)

# The PHP binding's IDE declarations, written again from the automation tables.
stub: build
	$(BUILD_DIR)/bindings/php/vorlanth_php_stubgen > bindings/php/vorlanth.stub.php

install: build
	cmake --install $(BUILD_DIR)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD_DIR) $(SANITIZED_DIR)
