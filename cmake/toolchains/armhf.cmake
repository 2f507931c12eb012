# Cross build for Debian's armhf with its cross toolchain (crossbuild-essential-armhf) and the target's
# libraries from Debian multiarch (tools/cross-deps installs both). Programs built here run on
# this machine under qemu-arm (qemu-user), which CTest puts in front of every test program.
#
#   cmake -S . -B build-cross-armhf --toolchain cmake/toolchains/armhf.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)

# `cpack -G DEB` in such a build makes the package for the target.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)

# The target's libraries and headers sit beside the host's in the multiarch directories, which
# the library architecture above selects; programs (python3 and the like) are the host's.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# The plain emulator uses the target's multiarch loader and C library (given a root with -L it
# would mix the cross toolchain's loader with them, and threads and forks hang).
find_program(DIPOLO_QEMU qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${DIPOLO_QEMU})
