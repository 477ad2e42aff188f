# Everyday commands. `make test` and `make run` install what is missing first.
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release

.PHONY: deps cli native windows win32 win64 test test-native test-windows run clean

deps:
	@bash scripts/install-deps.sh

# The native console tool: build/native/pak
cli native:
	cmake -S . -B build/native $(CMAKE_FLAGS)
	cmake --build build/native -j $(JOBS)

win32:
	cmake -S . -B build/win32 $(CMAKE_FLAGS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
	cmake --build build/win32 -j $(JOBS)

win64:
	cmake -S . -B build/win64 $(CMAKE_FLAGS) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake \
	  -DCMAKE_CROSSCOMPILING_EMULATOR=$(CURDIR)/scripts/wine-run.sh
	cmake --build build/win64 -j $(JOBS)

# PakTool.exe and pak.exe, 32-bit (the release) and 64-bit.
windows: win32 win64

test-native: native
	cd build/native && ctest --output-on-failure -j $(JOBS)

test-windows: win32 win64
	cd build/win64 && ctest --output-on-failure

test: deps
	@bash scripts/run-tests.sh

run: deps cli
	build/native/pak --help

clean:
	rm -rf build
