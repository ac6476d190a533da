# What the ARM toolchain files share: Debian's cross compilers and multiarch libraries. The
# target's libraries sit beside the build machine's in /usr/lib/TRIPLE, and
# CMAKE_LIBRARY_ARCHITECTURE alone makes the searches find them there (a CMAKE_FIND_ROOT_PATH of
# /usr/TRIPLE would hide them, and the link would still pass by bare library names).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${TOOLCHAIN_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${TOOLCHAIN_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${TOOLCHAIN_TRIPLE})

# The target's .pc files only, never the build machine's.
set(PKG_CONFIG_EXECUTABLE ${TOOLCHAIN_TRIPLE}-pkg-config)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${TOOLCHAIN_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
