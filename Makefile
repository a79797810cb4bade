# Front door: `make demo`, `make test`, `make build`, `make dist`, `make bench`, `make gui`.
.PHONY: all deps build build-native build-windows test test-windows test-asan test-fuzz test-dist fuzz demo bench gui dist check-reproducible window-picture clean

JOBS ?= $(shell nproc 2>/dev/null || echo 2)

all: build

deps:
	@scripts/install-deps.sh

build: build-native build-windows

# varnel-stamp and the test programs for this machine, in build/native/bin.
build-native: deps
	cmake --preset native
	cmake --build --preset native -j $(JOBS)

# varnel.exe and varnel-stamp.exe in build/windows/bin, cross-built with mingw-w64.
build-windows: deps
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS)

test: build
	ctest --preset native -j $(JOBS)
	@$(MAKE) --no-print-directory test-windows test-asan test-fuzz test-dist

# The Windows test programs under Wine on a virtual display, one at a time;
# screenshots of the window land in build/windows/screenshots.
test-windows: build-windows
	cmake/run-windows-tests

# The whole native suite again under AddressSanitizer and UBSan (any report
# fails it), and a short run of every fuzz target on its seed corpus.
test-asan: deps
	cmake --preset native-asan
	cmake --build --preset native-asan -j $(JOBS)
	ctest --preset native-asan -j $(JOBS)

test-fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	ctest --preset fuzz -j $(JOBS)

# Every fuzz target for FUZZ_SECONDS seconds (default 600) each.
FUZZ_SECONDS ?= 600
fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	@fuzz/run.sh build/fuzz $(FUZZ_SECONDS)

# The downloads in dist/: the Windows zip and installer, the .deb and the
# .tar.gz of varnel-stamp for Linux, and SHA256SUMS; the same bytes from every
# clone of the same commit.
dist: deps
	@scripts/dist.sh

# The downloads read back, and the installer run under Wine in a prefix of
# the test's own.
test-dist: dist
	cmake --build --preset windows -j $(JOBS) --target varnel-open-window
	python3 tests/dist/windows_artefacts_test.py
	python3 tests/dist/linux_package_test.py
	tests/dist/installer_test.sh

# Not part of `make test`: `make dist` in two fresh clones of the last commit,
# in different folders, must give the same SHA256SUMS.
check-reproducible: deps
	@scripts/check-reproducible.sh

# docs/window.png, the README's picture of the window, taken under Wine.
window-picture: deps
	@scripts/window-picture.sh

demo: build-native
	@scripts/demo.sh

# Not part of `make test`: takes minutes and measures, it does not judge.
bench: build
	@scripts/bench.sh

# The window under Wine, on this machine's display (a virtual one without).
gui: build-windows
	cmake/wine-run build/windows/wineprefix build/windows/bin/varnel.exe

clean:
	rm -rf build dist
