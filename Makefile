# The project's interface. Each target first installs the Debian packages it needs.
#   make build   the host tests, the Linux program, the 32-bit Windows program that ships, the
#                x86-64 Windows program Wine runs here
#   make test    build, web, package and guests, then every test through ctest
#   make guests  the emulated Debian guests the tests boot (scripts/guest/), each built when its
#                recipe has changed
#   make run     build, then show the Linux program's pattern (with no display: in a private X
#                screen, saving a screenshot)
#   make run-windows  the same with the 32-bit Windows program that ships, under Wine (where this
#                kernel runs no 32-bit programs: in an emulated guest, headless)
#   make bench   build, then measure
#   make web     the web page, build/web/tavrel.html
#   make run-web build it, then show it in a browser (with no display: headless, saving a screenshot)
#   make cross   the Linux program for ARM boards (arm64, armhf), cross-compiled
#   make package build and cross, then the Debian packages of the Linux program in build/package
#                (amd64, arm64, armhf)
#   make dist    the packages and the web page, then what a release ships in dist/: the Windows
#                program's zip, the Debian packages, the web page, SHA256SUMS

BUILD := build
JOBS ?= $(shell nproc)
CONFIGURE := cmake -Wno-dev --log-level=WARNING -S .

.PHONY: build test test-builds guests run run-windows bench web run-web
.PHONY: cross package dist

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
		-DLINUX_BUILD_DIR=$(abspath $(BUILD)/linux) -DWEB_BUILD_DIR=$(abspath $(BUILD)/web)
	@cmake --build $(BUILD)/host -j$(JOBS)

# The guests are built beside the other builds: their downloads and installation leave the
# compilers time, and theirs the guests'.
test:
	@scripts/install-packages guest
	@$(MAKE) --no-print-directory -j2 test-builds guests
	@scripts/install-packages test
	@scripts/install-packages packagetest
	@scripts/install-packages crosstest
	@scripts/install-packages webtest
	@ctest --test-dir $(BUILD)/host --output-on-failure -j$(JOBS)

# make test's builds, one after the other, with no job server left for the make that cmake runs
# (it would take its -j for one forced on a sub-make).
test-builds:
	@MAKEFLAGS='$(filter-out -j% --jobserver-auth=%,$(MAKEFLAGS))' $(MAKE) --no-print-directory build web package

guests:
	@scripts/install-packages guest
	@/usr/bin/python3 -B -u scripts/win32_guest.py build
	@/usr/bin/python3 -B -u scripts/console_guest.py build

# The screen size of the private X display used when there is no display (make run SIZE=1280x1024).
SIZE ?= 1920x1080

run: build
	@scripts/install-packages run
	@scripts/run-pattern --linux $(SIZE)

run-windows: build
	@scripts/install-packages run-windows
	@scripts/run-pattern --32-bit $(SIZE)

bench: build web cross
	@scripts/install-packages bench
	@scripts/install-packages crosstest
	@scripts/install-packages webtest
	@TAVREL_BUILD_DIR=$(abspath $(BUILD)) /usr/bin/python3 -B bench/run.py

# The core in WebAssembly and the page around it, one file: build/web/tavrel.html.
web:
	@scripts/install-packages web
	@$(CONFIGURE) -B $(BUILD)/web --toolchain cmake/wasm32.cmake -DCMAKE_BUILD_TYPE=MinSizeRel
	@cmake --build $(BUILD)/web -j$(JOBS)

# The device pixel ratio of the headless browser's screen when there is no display (make run-web SCALE=1.25).
SCALE ?= 1

run-web: web
	@scripts/install-packages webrun
	@scripts/run-web $(SIZE) $(SCALE)

# The Linux program for ARM boards from Debian's cross compilers, a release build per architecture:
# build/linux-arm64, build/linux-armhf. Not part of build, which stays quick and needs no cross
# toolchain.
cross:
	@scripts/install-packages cross
	@$(CONFIGURE) -B $(BUILD)/linux-arm64 --toolchain cmake/linux-arm64.cmake -DCMAKE_BUILD_TYPE=Release \
		-DTAVREL_LINUX_PROGRAM=ON
	@cmake --build $(BUILD)/linux-arm64 -j$(JOBS)
	@$(CONFIGURE) -B $(BUILD)/linux-armhf --toolchain cmake/linux-armhf.cmake -DCMAKE_BUILD_TYPE=Release \
		-DTAVREL_LINUX_PROGRAM=ON
	@cmake --build $(BUILD)/linux-armhf -j$(JOBS)

# The Debian packages, build/package/tavrel_VERSION_ARCH.deb: the same bytes again from the same commit.
package: build cross
	@scripts/install-packages package
	@scripts/make-package $(BUILD)/linux $(BUILD)/package
	@scripts/make-package $(BUILD)/linux-arm64 $(BUILD)/package
	@scripts/make-package $(BUILD)/linux-armhf $(BUILD)/package

dist: package web
	@scripts/make-dist $(BUILD)/win32 $(BUILD)/package $(BUILD)/web dist
