# The Linux program for 64-bit ARM boards (Debian arm64).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TOOLCHAIN_TRIPLE aarch64-linux-gnu)
set(DEBIAN_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
