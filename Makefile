# The project's interface. Each target first installs the Debian packages it needs.
#   make build   the host tests, the 32-bit program that ships, the x86-64 program Wine runs here
#   make test    build, then every test through ctest
#   make run     build, then show the pattern (with no display: in a private X screen, saving a screenshot)
#   make run-windows  the same with the 32-bit program that ships (where this kernel runs no 32-bit
#                programs: in an emulated i386 guest, headless)
#   make bench   build, then measure

BUILD := build
JOBS ?= $(shell nproc)
CONFIGURE := cmake -Wno-dev --log-level=WARNING -S .

.PHONY: build test run run-windows bench

build:
	@scripts/install-packages build
	@$(CONFIGURE) -B $(BUILD)/win32 --toolchain cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=MinSizeRel
	@cmake --build $(BUILD)/win32 -j$(JOBS)
	@$(CONFIGURE) -B $(BUILD)/win64 --toolchain cmake/mingw-x86_64.cmake -DCMAKE_BUILD_TYPE=MinSizeRel
	@cmake --build $(BUILD)/win64 -j$(JOBS)
	@$(CONFIGURE) -B $(BUILD)/host -DCMAKE_BUILD_TYPE=Debug \
		-DWIN32_BUILD_DIR=$(abspath $(BUILD)/win32) -DWIN64_BUILD_DIR=$(abspath $(BUILD)/win64)
	@cmake --build $(BUILD)/host -j$(JOBS)

test: build
	@scripts/install-packages test
	@/usr/bin/python3 -B scripts/i386_guest.py build
	@ctest --test-dir $(BUILD)/host --output-on-failure -j$(JOBS)

# The screen size of the private X display used when there is no display (make run SIZE=1280x1024).
SIZE ?= 1920x1080

run: build
	@scripts/install-packages run
	@scripts/run-pattern $(SIZE)

run-windows: build
	@scripts/install-packages run-windows
	@scripts/run-pattern --32-bit $(SIZE)

bench: build
	@scripts/install-packages bench
	@TAVREL_BUILD_DIR=$(abspath $(BUILD)) /usr/bin/python3 -B bench/run.py
