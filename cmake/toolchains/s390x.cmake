# Cross build for Debian's s390x (the one big-endian architecture, in make test-cross) with its cross toolchain
# (crossbuild-essential-s390x) and the target's libraries in build-cross-sysroot/s390x (tools/cross-deps
# s390x makes both; cmake/toolchains/sysroot-common.cmake tells how). Programs built here run under
# qemu-s390x.
#
#   cmake -S . -B build-cross-s390x --toolchain cmake/toolchains/s390x.cmake
set(DIPOLO_CROSS_ARCH s390x)
set(DIPOLO_CROSS_TRIPLET s390x-linux-gnu)
set(DIPOLO_CROSS_QEMU qemu-s390x)
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/sysroot-common.cmake)
