# The Linux program for 32-bit ARM boards (Debian armhf: ARMv7 with hardware floating point).
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(TOOLCHAIN_TRIPLE arm-linux-gnueabihf)
set(DEBIAN_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
# GCC's note that 7.1 changed how some arguments pass concerns code built by older compilers:
# none is linked here.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
