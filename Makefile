# Two commands set up everything on a fresh Debian 12 machine:
#   make run    build and start Ondrel
#   make test   build and pass the tests
BUILD ?= build
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime

.PHONY: all deps configure build run test bench install clean

all: build

deps:
	scripts/deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

configure: deps $(BUILD)/build.ninja

# Ninja does not re-run moc for files that joined a folder glob: drop the autogen stamps first
# (moc itself only re-runs for changed files).
build: configure
	@find $(BUILD) -path '*_autogen/timestamp' -delete 2>/dev/null || true
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/src/app/ondrel

test: build
	scripts/run-tests.sh $(BUILD)

bench: build
	scripts/run-bench.sh $(BUILD)

# The program (without its debugging symbols), its desktop entry and icon under ~/.local
# (PREFIX=... for another place).
install: build
	cmake --install $(BUILD) --strip $(if $(PREFIX),--prefix $(PREFIX))

clean:
	rm -rf $(BUILD)
