# Cross build for Debian's mips64el (not in make test-cross) with its cross toolchain
# (crossbuild-essential-mips64el) and the target's libraries in build-cross-sysroot/mips64el (tools/cross-deps
# mips64el makes both; cmake/toolchains/sysroot-common.cmake tells how). Programs built here run under
# qemu-mips64el.
#
#   cmake -S . -B build-cross-mips64el --toolchain cmake/toolchains/mips64el.cmake
set(DIPOLO_CROSS_ARCH mips64el)
set(DIPOLO_CROSS_TRIPLET mips64el-linux-gnuabi64)
set(DIPOLO_CROSS_QEMU qemu-mips64el)
set(CMAKE_SYSTEM_PROCESSOR mips64)
include(${CMAKE_CURRENT_LIST_DIR}/sysroot-common.cmake)
