# Cross build for Debian's armel (not in make test-cross) with its cross toolchain
# (crossbuild-essential-armel) and the target's libraries in build-cross-sysroot/armel (tools/cross-deps
# armel makes both; cmake/toolchains/sysroot-common.cmake tells how). Programs built here run under
# qemu-arm.
#
#   cmake -S . -B build-cross-armel --toolchain cmake/toolchains/armel.cmake
set(DIPOLO_CROSS_ARCH armel)
set(DIPOLO_CROSS_TRIPLET arm-linux-gnueabi)
set(DIPOLO_CROSS_QEMU qemu-arm)
set(CMAKE_SYSTEM_PROCESSOR arm)
include(${CMAKE_CURRENT_LIST_DIR}/sysroot-common.cmake)
