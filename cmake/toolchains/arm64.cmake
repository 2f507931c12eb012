# Cross build for Debian's arm64 with its cross toolchain (crossbuild-essential-arm64) and the target's
# libraries from Debian multiarch (tools/cross-deps installs both). Programs built here run on
# this machine under qemu-aarch64 (qemu-user), which CTest puts in front of every test program.
#
#   cmake -S . -B build-cross-arm64 --toolchain cmake/toolchains/arm64.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# `cpack -G DEB` in such a build makes the package for the target.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)

# The target's libraries and headers sit beside the host's in the multiarch directories, which
# the library architecture above selects; programs (python3 and the like) are the host's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# The plain emulator uses the target's multiarch loader and C library (given a root with -L it
# would mix the cross toolchain's loader with them, and threads and forks hang).
find_program(DIPOLO_QEMU qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${DIPOLO_QEMU})
