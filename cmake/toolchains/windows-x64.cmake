# Build for 64-bit Windows with Debian's mingw-w64 cross compiler, posix thread model
# (g++-mingw-w64-x86-64-posix: the win32 model has no std::thread or std::mutex). Programs built
# here run on this machine under wine, which CTest puts in front of every test program.
#
#   cmake -S . -B build-windows --toolchain cmake/toolchains/windows-x64.cmake \
#         -DDIPOLO_WINDOWS_DEPS=$(tools/windows-deps --prefix)
#
# GMP, MPFR and GoogleTest for Windows are built by tools/windows-deps into its cache, whose
# prefix is given as DIPOLO_WINDOWS_DEPS (make test-windows does that).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(DIPOLO_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DIPOLO_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DIPOLO_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${DIPOLO_MINGW}-windres)
set(CMAKE_AR ${DIPOLO_MINGW}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${DIPOLO_MINGW}-gcc-ranlib-posix CACHE FILEPATH "")
set(CMAKE_OBJCOPY ${DIPOLO_MINGW}-objcopy CACHE FILEPATH "")
set(CMAKE_STRIP ${DIPOLO_MINGW}-strip CACHE FILEPATH "")

# The compiler's own runtime (libgcc, libstdc++ and winpthread) goes into every program, so that
# dipolo.exe needs nothing beyond what Windows has (KERNEL32.dll and msvcrt.dll).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Libraries and headers come only from the cross compiler's own root and the libraries' prefix,
# never from the host's; programs (python3, tmux) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${DIPOLO_MINGW} ${DIPOLO_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The libraries' headers are system headers, as GMP's and MPFR's are in /usr/include on Linux
# (the project's warnings are for its own code).
if(DIPOLO_WINDOWS_DEPS)
  set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${DIPOLO_WINDOWS_DEPS}/include)
endif()
# Only static libraries are looked for: an import library (.dll.a) would bring a DLL back.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

# Each program runs under wine through tools/wine-run: a private wine prefix in a temporary
# directory, wine's own messages off.
get_filename_component(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../../tools/wine-run
                       ABSOLUTE)

set(CPACK_SYSTEM_NAME win64)
