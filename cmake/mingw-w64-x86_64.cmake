# Cross-compiling Quellmoor 9 for 64-bit Windows with Debian's mingw-w64
# (package g++-mingw-w64-x86-64-posix, the POSIX-threads flavour, which is
# the one that gives std::thread and std::mutex).
#
#   cmake -S . -B build-windows \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DCMAKE_PREFIX_PATH=/path/to/glfw-prefix
#
# Libraries built for Windows are looked for only under the mingw-w64 sysroot
# and under the entries of CMAKE_PREFIX_PATH (for example a GLFW built with
# this same file); programs that run during the build (python3, glad) are the
# host's own.
#
# The runtime of the compiler (libgcc, libstdc++, winpthread) is linked
# statically, so quellmoor.exe needs nothing beside it but the DLLs that come
# with Windows.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)

# The -posix names are used explicitly, so that the result does not depend on
# which alternative update-alternatives has made the default.
find_program(CMAKE_C_COMPILER NAMES ${MINGW_TRIPLET}-gcc-posix ${MINGW_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${MINGW_TRIPLET}-g++-posix ${MINGW_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${MINGW_TRIPLET}-windres REQUIRED)
find_program(CMAKE_AR NAMES ${MINGW_TRIPLET}-gcc-ar-posix ${MINGW_TRIPLET}-ar)
find_program(CMAKE_RANLIB NAMES ${MINGW_TRIPLET}-gcc-ranlib-posix ${MINGW_TRIPLET}-ranlib)

# Where Windows headers, libraries and CMake packages are found: the
# toolchain's sysroot plus whatever prefixes were given in CMAKE_PREFIX_PATH
# (a prefix that is itself a root is searched as it is, not re-rooted).
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
if(CMAKE_PREFIX_PATH)
  list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No compiler DLLs next to the exe: libgcc and libstdc++ go in statically,
# and -static makes the -lpthread that the driver adds pick libwinpthread.a
# rather than its import library.  Windows' own libraries (kernel32, gdi32,
# ...) are import archives, so they are not affected.
set(_mingw_static_runtime "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_mingw_static_runtime}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_mingw_static_runtime}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_mingw_static_runtime}")
unset(_mingw_static_runtime)
