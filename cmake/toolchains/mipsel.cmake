# Cross build for Debian's mipsel (not in make test-cross) with its cross toolchain
# (crossbuild-essential-mipsel) and the target's libraries in build-cross-sysroot/mipsel (tools/cross-deps
# mipsel makes both; cmake/toolchains/sysroot-common.cmake tells how). Programs built here run under
# qemu-mipsel.
#
#   cmake -S . -B build-cross-mipsel --toolchain cmake/toolchains/mipsel.cmake
set(DIPOLO_CROSS_ARCH mipsel)
set(DIPOLO_CROSS_TRIPLET mipsel-linux-gnu)
set(DIPOLO_CROSS_QEMU qemu-mipsel)
set(CMAKE_SYSTEM_PROCESSOR mips)
include(${CMAKE_CURRENT_LIST_DIR}/sysroot-common.cmake)
