# make run    the whole system on this machine: local relay, the app, a phone simulator
# make test   every test tier, ending with "N passed, N failed"
# make setup  installs Debian packages and npm dependencies (idempotent)
# make build  the page (ui/dist), the phone simulator, and the core, its tools and tests (build/bin)
# make bench  benchmarks that print figures
# make fuzz   every fuzz target under libFuzzer for FUZZ_SECS seconds each (default 60)
# make install / make uninstall   a per-user install under PREFIX (default ~/.local)
# make release RELEASE_KEY=FILE   the signed archive and latest.json (see RELEASING.md)
# make windows  the Windows programs and tests, cross-built with mingw-w64 (build-windows/bin)

BUILD_TYPE ?= RelWithDebInfo

.PHONY: setup build test run bench fuzz clean install uninstall release windows

setup:
	@scripts/setup.sh

build: setup
	@npm run --silent build:ui
	@npm run --silent build:phone
	@cmake -S . -B build -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null
	@cmake --build build -j2

test: build
	@scripts/test_all.sh

# The build's own chatter would bury the demo's first lines: it goes to a log,
# shown only when the build fails.
run:
	@mkdir -p build
	@echo "Building (the first time takes several minutes; log: build/build.log)…"
	@$(MAKE) --no-print-directory build >build/build.log 2>&1 || { cat build/build.log; exit 1; }
	@scripts/run.sh

bench: build
	@scripts/bench.sh

fuzz: setup
	@scripts/fuzz.sh

install: build
	@scripts/install.sh install

uninstall:
	@scripts/install.sh uninstall

release: build
	@scripts/release.sh

clean:
	rm -rf build build-windows build-asan build-automation build-automation-next build-demo build-demo-next build-dev build-fuzz ui/dist tools/phone/dist

# The Windows build, cross-compiled with mingw-w64 (libraries from setup).
windows: setup
	@cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null
	@cmake --build build-windows -j2
