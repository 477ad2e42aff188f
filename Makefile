# Everyday commands. Only `make deps`, `make test`, `make run` and `make bench` install or
# fetch anything; every other build stops at configure time, naming what is missing.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release

.PHONY: deps cli native windows win32 win64 i386 test test-native test-i386 test-windows test-powercut run clean
.PHONY: install-build install uninstall release test-release

# The Debian packages, then libdeflate for both Windows targets from Debian's source.
deps:
	@bash scripts/install-deps.sh
	@bash scripts/build-libdeflate-mingw.sh

# The native console tool: build/native/pak (NATIVE_BUILD=folder for another build folder).
NATIVE_BUILD ?= build/native

cli native:
	cmake -S . -B $(NATIVE_BUILD) $(CMAKE_FLAGS)
	cmake --build $(NATIVE_BUILD) -j $(JOBS)

# pak, its manual page and its bash completion under PREFIX (DESTDIR honoured, as packagers
# expect), through CMake's install rules: `cmake --install build/native --prefix DIR` does
# the same. `make uninstall` with the same PREFIX and DESTDIR removes exactly those files.
PREFIX ?= /usr/local
DESTDIR ?=

# pak alone, without the test suites: what install and uninstall work from.
install-build:
	cmake -S . -B $(NATIVE_BUILD) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(NATIVE_BUILD) -j $(JOBS) --target pak

install: install-build
	DESTDIR="$(DESTDIR)" cmake --install $(NATIVE_BUILD) --prefix "$(PREFIX)"

uninstall: install-build
	DESTDIR="$(DESTDIR)" bash scripts/uninstall.sh $(NATIVE_BUILD) "$(PREFIX)"

# The release into dist/: the Windows zips (32-bit, the release, and 64-bit), the Debian
# package and SHA256SUMS, from fresh build folders under build/release/ (scripts/release.sh).
release:
	@JOBS=$(JOBS) bash scripts/release.sh

# Two releases of HEAD from two clones in two folders must be the same bytes, file by file.
test-release:
	@JOBS=$(JOBS) bash scripts/release-twice.sh

# Windows builds (mingw-w64, static runtime). The folders can be moved, e.g.
# `make test-windows WIN64_BUILD=build/mine-win64 WINEPREFIX=$PWD/build/mine-wine`.
WIN32_BUILD ?= build/win32
WIN64_BUILD ?= build/win64
# libdeflate for each Windows target, as `make deps` builds it (scripts/build-libdeflate-mingw.sh)
# from the revision recorded in scripts/libdeflate-mingw.version.
LIBDEFLATE_MINGW_VERSION := $(shell head -n 1 scripts/libdeflate-mingw.version)
LIBDEFLATE_MINGW_DIR = $(CURDIR)/build/deps/libdeflate-$(LIBDEFLATE_MINGW_VERSION)

win32:
	cmake -S . -B $(WIN32_BUILD) $(CMAKE_FLAGS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
	  -DPAK_LIBDEFLATE_MINGW_DIR=$(LIBDEFLATE_MINGW_DIR)-i686 \
	  -DCMAKE_CROSSCOMPILING_EMULATOR=$(CURDIR)/scripts/wine32-run.sh
	cmake --build $(WIN32_BUILD) -j $(JOBS)

win64:
	cmake -S . -B $(WIN64_BUILD) $(CMAKE_FLAGS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake \
	  -DCMAKE_CROSSCOMPILING_EMULATOR=$(CURDIR)/scripts/wine-run.sh -DPAK_LIBDEFLATE_MINGW_DIR=$(LIBDEFLATE_MINGW_DIR)-x86_64
	cmake --build $(WIN64_BUILD) -j $(JOBS)

# PakTool.exe and pak.exe, 32-bit (the release) and 64-bit.
windows: win32 win64

test-native: native
	cd $(NATIVE_BUILD) && ctest --output-on-failure -j $(JOBS)

# The engine and pak suites as 32-bit Linux programs (g++-multilib, build/i386), 1 GiB files
# included: 32-bit sizes, offsets and address space. They run natively where the kernel
# runs 32-bit programs (scripts/kernel-runs-i386.sh), under qemu-i386-static where it cannot.
I386_BUILD ?= build/i386
I386_EMULATOR = $(shell bash scripts/kernel-runs-i386.sh >/dev/null 2>&1 || echo /usr/bin/qemu-i386-static)

i386:
	cmake -S . -B $(I386_BUILD) $(CMAKE_FLAGS) -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i386.cmake \
	  -DPAK_I386_EMULATOR=$(I386_EMULATOR)
	cmake --build $(I386_BUILD) -j $(JOBS)

test-i386: i386
	cd $(I386_BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

# pak in a small qemu machine on XFS and ext4 disks, its power cut at many moments during and
# after each edit (scripts/powercut.sh); POWERCUT_PAK=path tests another build's pak.
POWERCUT_PAK ?= $(NATIVE_BUILD)/pak

test-powercut: $(if $(filter $(NATIVE_BUILD)/pak,$(POWERCUT_PAK)),install-build)
	@bash scripts/powercut.sh $(POWERCUT_PAK)

# The tests of both Windows builds under Wine (scripts/wine-run.sh: code page 1251, private
# prefixes made on first use, the 32-bit build's 32-bit ones of its own). Without an X
# display each build's run gets one virtual display for the windows. The 32-bit build (the
# release) runs where the kernel runs 32-bit programs; elsewhere one line says it was
# skipped, and only its programs' headers are checked.
WINE_DISPLAY = $(if $(DISPLAY),,xvfb-run -a -s "-screen 0 1024x768x24")
WINE32_PREFIX = $(if $(WINEPREFIX),WINEPREFIX=$(WINEPREFIX)32)

# Native pak too: the Windows tests compare its archives with pak.exe's and PakTool.exe's.
test-windows: native win32 win64
	cd $(WIN64_BUILD) && $(WINE_DISPLAY) ctest --output-on-failure --no-tests=error --timeout 900 -j $(JOBS)
	@if why="$$(bash scripts/kernel-runs-i386.sh)"; then \
	  cd $(WIN32_BUILD) && $(WINE32_PREFIX) $(WINE_DISPLAY) ctest --output-on-failure --no-tests=error \
	    --timeout 900 -j $(JOBS); \
	else \
	  echo "test-windows: the 32-bit Windows stage was skipped: $$why; only the 64-bit build ran"; \
	  cd $(WIN32_BUILD) && ctest --output-on-failure --no-tests=error -R '^large_address_aware_'; \
	fi

test: deps
	@bash scripts/run-tests.sh

# The window program, as a user starts it: the 64-bit build under Wine (code page 1251).
# Without an X display it runs on a private Xvfb and saves a screenshot instead.
run: deps
	cmake -S . -B $(WIN64_BUILD) $(CMAKE_FLAGS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake \
	  -DCMAKE_CROSSCOMPILING_EMULATOR=$(CURDIR)/scripts/wine-run.sh -DPAK_LIBDEFLATE_MINGW_DIR=$(LIBDEFLATE_MINGW_DIR)-x86_64
	cmake --build $(WIN64_BUILD) -j $(JOBS) --target PakTool
	bash scripts/run-window.sh $(WIN64_BUILD)/PakTool.exe

clean:
	rm -rf build

# Packing and unpacking timed against zip, unzip and tar | pigz; writes the table into
# README.md. BENCH_RUNS=N runs per command (default 5).
.PHONY: bench
bench:
	@bash scripts/bench.sh

# libFuzzer targets (clang, build/fuzz), each run for FUZZ_SECONDS seconds; failing inputs
# land in build/fuzz/artifacts/ (see fuzz/run_fuzz.sh and fuzz/regressions/).
FUZZ_SECONDS ?= 60
.PHONY: fuzz
fuzz:
	@JOBS=$(JOBS) bash fuzz/run_fuzz.sh $(FUZZ_SECONDS)
