# Cross build for Debian's ppc64el (not in make test-cross) with its cross toolchain
# (crossbuild-essential-ppc64el) and the target's libraries in build-cross-sysroot/ppc64el (tools/cross-deps
# ppc64el makes both; cmake/toolchains/sysroot-common.cmake tells how). Programs built here run under
# qemu-ppc64le.
#
#   cmake -S . -B build-cross-ppc64el --toolchain cmake/toolchains/ppc64el.cmake
set(DIPOLO_CROSS_ARCH ppc64el)
set(DIPOLO_CROSS_TRIPLET powerpc64le-linux-gnu)
set(DIPOLO_CROSS_QEMU qemu-ppc64le)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/sysroot-common.cmake)
