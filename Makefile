# make run    the whole system on this machine (what exists so far)
# make test   every test tier, ending with "N passed, N failed"
# make setup  installs Debian packages and npm dependencies (idempotent)
# make build  the core, its tools and tests (build/bin/), and the page (ui/dist/)

BUILD_TYPE ?= RelWithDebInfo

.PHONY: setup build test run clean

setup:
	@scripts/setup.sh

build: setup
	@cmake -S . -B build -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null
	@cmake --build build -j2
	@npm run --silent build:ui

test: build
	@scripts/test_all.sh

run: build
	@scripts/run.sh

clean:
	rm -rf build build-asan ui/dist
