# Two commands set up everything on a fresh Debian 12 machine:
#   make run    build and start Ondrel
#   make test   build and pass the tests
# `make run`, `make bench` and `make install` use build/; `make test` builds and runs the suite in
# build-test/, compiled with AddressSanitizer and UndefinedBehaviorSanitizer.
BUILD ?= build
TEST_BUILD ?= build-test
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime

.PHONY: all deps configure configure-test build build-test run test bench install clean

all: build

deps:
	scripts/deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: deps $(BUILD)/build.ninja

# The sanitized test build: optimized (the suite would crawl at -O0 under the sanitizers), with
# debug information for readable reports, without benchmarks.
$(TEST_BUILD)/build.ninja:
	cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DONDREL_SANITIZE=ON -DONDREL_BENCH=OFF

configure-test: deps $(TEST_BUILD)/build.ninja

# Ninja does not re-run moc for files that joined a folder glob: drop the autogen stamps first
# (moc itself only re-runs for changed files).
build: configure
	@find $(BUILD) -path '*_autogen/timestamp' -delete 2>/dev/null || true
	cmake --build $(BUILD) -j $(JOBS)

build-test: configure-test
	@find $(TEST_BUILD) -path '*_autogen/timestamp' -delete 2>/dev/null || true
	cmake --build $(TEST_BUILD) -j $(JOBS)

run: build
	$(BUILD)/src/app/ondrel

test: build-test
	scripts/run-tests.sh $(TEST_BUILD)

bench: build
	scripts/run-bench.sh $(BUILD)

# The program (without its debugging symbols), its desktop entry and icon under ~/.local
# (PREFIX=... for another place).
install: build
	cmake --install $(BUILD) --strip $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf $(BUILD) $(TEST_BUILD)
