# The project's interface. Each target first installs the Debian packages it needs.
#   make build   the host tests, the Linux program, the 32-bit Windows program that ships, the
#                x86-64 Windows program Wine runs here
#   make test    build, web, package, guests and testbed, then every test through ctest
#   make guests  the emulated Debian guests the tests boot (scripts/guest/), each built when its
#                recipe has changed
#   make testbed the tarball of the throwaway Debian tree where autopkgtest runs the package's
#                tests (scripts/autopkgtest_testbed.py), built when its list of packages has changed
#   make run     build the Linux program alone, then show its pattern (with no display: in a
#                private X screen, saving a screenshot)
#   make run-windows  the same with the 32-bit Windows program that ships, under Wine (where this
#                kernel runs no 32-bit programs: in an emulated guest, headless)
#   make bench   build, then measure
#   make web     the web page, build/web/tavrel.html
#   make run-web build it, then show it in a browser (with no display: headless, saving a screenshot)
#   make cross   the Linux program for ARM boards (arm64, armhf), cross-compiled
#   make package the source package of the Linux program from the last commit, and its Debian
#                packages built from it with dpkg-buildpackage in build/package (amd64, and
#                arm64 and armhf cross-built)
#   make dist    the packages, the web page and the Windows program, then what a release ships
#                in dist/: the Windows program's zip, the source tarball, the source package, the
#                Debian packages, the web page, SHA256SUMS
#   make fuzz    the fuzzers of what ddcutil and monitors send, and of the text made printable,
#                each run FUZZ_SECONDS (60) from tests/fuzz/corpus/; not part of make test

BUILD := build
JOBS ?= $(shell nproc)
# The compilers run through ccache, which each build's packages bring: a build of the same sources
# in another folder (the source tarball's, which the tests build) takes the objects already made.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
CONFIGURE := cmake -Wno-dev --no-warn-unused-cli --log-level=WARNING -S . \
	-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache

# A build says in a line what it builds, and shows the compilers' warnings and errors (standard
# error) but not CMake's report, its progress or make's folders (standard output, and make's
# Entering/Leaving lines). VERBOSE=1 shows them, and CMake's commands too.
MAKEFLAGS += --no-print-directory
QUIET := $(if $(VERBOSE),,>/dev/null)

# $(call Build,FOLDER,WHAT,CMAKE OPTIONS[,TARGET]): configures and builds one build folder, or
# one target of it.
define Build
@echo "Building $(2) in $(1)"
@$(CONFIGURE) -B $(1) $(3) $(QUIET)
@cmake --build $(1) -j$(JOBS) $(if $(4),--target $(4)) $(QUIET)
endef

LINUX_OPTIONS := -DCMAKE_BUILD_TYPE=Release -DTAVREL_LINUX_PROGRAM=ON -DTAVREL_BENCHMARKS=ON
HOST_OPTIONS := -DCMAKE_BUILD_TYPE=Debug \
	-DWIN32_BUILD_DIR=$(abspath $(BUILD)/win32) -DWIN64_BUILD_DIR=$(abspath $(BUILD)/win64) \
	-DLINUX_BUILD_DIR=$(abspath $(BUILD)/linux) -DWEB_BUILD_DIR=$(abspath $(BUILD)/web)

.PHONY: build test test-builds test-package guests testbed run run-windows bench web run-web
.PHONY: cross package dist fuzz

build:
	@scripts/install-packages build
	$(call Build,$(BUILD)/win32,the 32-bit Windows program,--toolchain cmake/mingw-i686.cmake \
		-DCMAKE_BUILD_TYPE=MinSizeRel)
	$(call Build,$(BUILD)/win64,the x86-64 Windows program,--toolchain cmake/mingw-x86_64.cmake \
		-DCMAKE_BUILD_TYPE=MinSizeRel)
	$(call Build,$(BUILD)/linux,the Linux program,$(LINUX_OPTIONS))
	$(call Build,$(BUILD)/host,the tests,$(HOST_OPTIONS))

# Everything is installed first: the builds then run side by side, and the packages' build finds
# installed what it found the last time (it keeps its packages where nothing has changed). The
# system tests wait on servers, Wine and emulated guests as much as they compute: one more of them
# than there are cores keeps the cores busy.
TEST_JOBS ?= $(shell echo $$(($(JOBS) + 1)))
test:
	@scripts/install-packages build web package guest test packagetest crosstest webtest
	@$(MAKE) --no-print-directory -j4 test-builds test-package guests testbed
	@ctest --test-dir $(BUILD)/host --output-on-failure -j$(TEST_JOBS)

# make test's builds: the programs and the page one after the other, the packages beside them,
# and the guests and the testbed beside both (their downloads and installation leave the compilers
# time, and the packages' serial steps leave them time too). No job server is left for the make
# that cmake runs: it would take its -j for one forced on a sub-make.
SERIAL_MAKE = MAKEFLAGS='$(filter-out -j% --jobserver-auth=%,$(MAKEFLAGS))' $(MAKE) --no-print-directory
test-builds:
	@$(SERIAL_MAKE) build web

test-package:
	@$(SERIAL_MAKE) package

guests:
	@scripts/install-packages guest
	@/usr/bin/python3 -B -u scripts/win32_guest.py build
	@/usr/bin/python3 -B -u scripts/console_guest.py build

testbed:
	@scripts/install-packages testbed
	@/usr/bin/python3 -B -u scripts/autopkgtest_testbed.py build

# The screen size of the private X display used when there is no display (make run SIZE=1280x1024).
SIZE ?= 1920x1080

# Only what showing the Linux program's pattern needs: the program, and the tool that tells when
# a private screen shows it (no Windows compilers, no tests).
run:
	@scripts/install-packages host run
	$(call Build,$(BUILD)/linux,the Linux program,$(LINUX_OPTIONS),tavrel)
	$(call Build,$(BUILD)/host,the screen check,$(HOST_OPTIONS),pattern_check)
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
	$(call Build,$(BUILD)/web,the web page,--toolchain cmake/wasm32.cmake -DCMAKE_BUILD_TYPE=MinSizeRel)

# The device pixel ratio of the headless browser's screen when there is no display (make run-web SCALE=1.25).
SCALE ?= 1

run-web: web
	@scripts/install-packages webrun
	@scripts/run-web $(BUILD)/web $(BUILD)/run $(SIZE) $(SCALE)

# The Linux program for ARM boards from Debian's cross compilers, a release build per architecture:
# build/linux-arm64, build/linux-armhf. Not part of build, which stays quick and needs no cross
# toolchain.
cross:
	@scripts/install-packages cross
	$(call Build,$(BUILD)/linux-arm64,the Linux program for arm64,--toolchain cmake/linux-arm64.cmake \
		-DCMAKE_BUILD_TYPE=Release -DTAVREL_LINUX_PROGRAM=ON)
	$(call Build,$(BUILD)/linux-armhf,the Linux program for armhf,--toolchain cmake/linux-armhf.cmake \
		-DCMAKE_BUILD_TYPE=Release -DTAVREL_LINUX_PROGRAM=ON)

# The source tarball tavrel-VERSION.tar.gz of the last commit, the source package made from it and
# the Debian packages built from that, build/package/tavrel_VERSION-REVISION_ARCH.deb: the same
# bytes again from the same commit.
package:
	@scripts/install-packages package
	@scripts/make-package $(BUILD)/package

dist: build package web
	@scripts/make-dist $(BUILD)/win32 $(BUILD)/package $(BUILD)/web dist

# libFuzzer's fuzzers (tests/fuzz/) built with Debian's clang under the sanitizers, each run for
# FUZZ_SECONDS from the committed corpus; what they find new is kept in build/fuzz/corpus/, an
# input that fails in build/fuzz/ (make fuzz FUZZ_SECONDS=600).
FUZZ_SECONDS ?= 60

fuzz:
	@scripts/install-packages fuzz
	$(call Build,$(BUILD)/fuzz,the fuzzers,-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
		-DCMAKE_CXX_COMPILER=clang++ -DTAVREL_FUZZERS=ON)
	@scripts/run-fuzzers $(BUILD)/fuzz $(FUZZ_SECONDS)
