# The common part of the cross builds whose target libraries sit in a sysroot of their own
# (s390x, ppc64el, mips64el, mipsel, armel): the toolchain file of each architecture sets
# DIPOLO_CROSS_ARCH (Debian's name), DIPOLO_CROSS_TRIPLET and DIPOLO_CROSS_QEMU, then includes
# this. The cross toolchain (crossbuild-essential-ARCH) brings its own C library in
# /usr/TRIPLET; the target's other libraries are unpacked into build-cross-sysroot/ARCH by
# tools/cross-deps. Programs built here run on this machine under qemu-user, through the
# launcher this file writes into the build directory, which CTest puts in front of every test
# program.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${DIPOLO_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${DIPOLO_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${DIPOLO_CROSS_TRIPLET})
# `cpack -G DEB` in such a build makes the package for the target.
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${DIPOLO_CROSS_ARCH})

get_filename_component(DIPOLO_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../../build-cross-sysroot/${DIPOLO_CROSS_ARCH}"
                       ABSOLUTE)
if(NOT EXISTS "${DIPOLO_SYSROOT}/.complete")
  message(FATAL_ERROR "no ${DIPOLO_CROSS_ARCH} sysroot at ${DIPOLO_SYSROOT}: run tools/cross-deps ${DIPOLO_CROSS_ARCH}")
endif()
set(DIPOLO_SYSROOT_LIBRARY_DIRS
    "${DIPOLO_SYSROOT}/usr/lib/${DIPOLO_CROSS_TRIPLET}" "${DIPOLO_SYSROOT}/lib/${DIPOLO_CROSS_TRIPLET}")

# Libraries, headers and packages come from the sysroot (and the toolchain's own directory);
# programs (python3 and the like) are the host's.
set(CMAKE_FIND_ROOT_PATH "${DIPOLO_SYSROOT}" /usr/${DIPOLO_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
string(JOIN ":" DIPOLO_SYSROOT_RPATH_LINK ${DIPOLO_SYSROOT_LIBRARY_DIRS})
# The sysroot's headers after the toolchain's own (gmp.h sits in the architecture's folder).
set(CMAKE_CXX_FLAGS_INIT "-idirafter ${DIPOLO_SYSROOT}/usr/include/${DIPOLO_CROSS_TRIPLET} -idirafter ${DIPOLO_SYSROOT}/usr/include")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${DIPOLO_SYSROOT_RPATH_LINK}")

# The launcher: the target's own loader and C library from the sysroot (-L; the C library's
# conversion modules, which the cross toolchain's copy lacks, come with it), the sysroot's other
# libraries, and the toolchain's C++ library.
find_program(DIPOLO_QEMU ${DIPOLO_CROSS_QEMU} REQUIRED)
set(DIPOLO_SYSROOT_LAUNCHER "${CMAKE_BINARY_DIR}/qemu-sysroot")
string(JOIN ":" DIPOLO_SYSROOT_LIBRARY_PATH ${DIPOLO_SYSROOT_LIBRARY_DIRS} /usr/${DIPOLO_CROSS_TRIPLET}/lib)
file(WRITE "${DIPOLO_SYSROOT_LAUNCHER}"
     "#!/bin/sh\nexec ${DIPOLO_QEMU} -L ${DIPOLO_SYSROOT} "
     "-E LD_LIBRARY_PATH=${DIPOLO_SYSROOT_LIBRARY_PATH} \"$@\"\n")
file(CHMOD "${DIPOLO_SYSROOT_LAUNCHER}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${DIPOLO_SYSROOT_LAUNCHER}")
