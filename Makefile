# The project's interface. Each target first installs the Debian packages it needs.
#   make build   the host tests, the Linux program, the 32-bit Windows program that ships, the
#                x86-64 Windows program Wine runs here
#   make test    build, then every test through ctest
#   make run     build, then show the Linux program's pattern (with no display: in a private X
#                screen, saving a screenshot)
#   make bench   build, then measure

BUILD := build
JOBS ?= $(shell nproc)
CONFIGURE := cmake -Wno-dev --log-level=WARNING -S .

.PHONY: build test run bench

build:
	@scripts/install-packages build
	@$(CONFIGURE) -B $(BUILD)/win32 --toolchain cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=MinSizeRel
	@cmake --build $(BUILD)/win32 -j$(JOBS)
	@$(CONFIGURE) -B $(BUILD)/win64 --toolchain cmake/mingw-x86_64.cmake -DCMAKE_BUILD_TYPE=MinSizeRel
	@cmake --build $(BUILD)/win64 -j$(JOBS)
	@$(CONFIGURE) -B $(BUILD)/linux -DCMAKE_BUILD_TYPE=Release -DTAVREL_LINUX_PROGRAM=ON
	@cmake --build $(BUILD)/linux -j$(JOBS)
	@$(CONFIGURE) -B $(BUILD)/host -DCMAKE_BUILD_TYPE=Debug \
		-DWIN32_BUILD_DIR=$(abspath $(BUILD)/win32) -DWIN64_BUILD_DIR=$(abspath $(BUILD)/win64) \
		-DLINUX_BUILD_DIR=$(abspath $(BUILD)/linux)
	@cmake --build $(BUILD)/host -j$(JOBS)

test: build
	@scripts/install-packages test
	@ctest --test-dir $(BUILD)/host --output-on-failure -j$(JOBS)

# The screen size of the private X display used when there is no display (make run SIZE=1280x1024).
SIZE ?= 1920x1080

run: build
	@scripts/install-packages run
	@scripts/run-linux-pattern $(SIZE)

bench: build
	@scripts/install-packages bench
	@TAVREL_BUILD_DIR=$(abspath $(BUILD)) /usr/bin/python3 -B bench/run.py
