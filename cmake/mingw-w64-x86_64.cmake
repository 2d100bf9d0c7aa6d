# Toolchain for 64-bit Windows with Debian's MinGW-w64 (posix thread model:
# JUCE needs std::mutex and std::condition_variable, which the win32 model
# lacks in GCC 12).
#
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DKIRVANE_MINGW_DEPS=<prefix from scripts/build-mingw-deps.sh> ...
#
# The runtime (libgcc, libstdc++, winpthread) is linked statically so that the
# module and the test programs import only Windows system DLLs.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(KIRVANE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KIRVANE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KIRVANE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KIRVANE_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${KIRVANE_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${KIRVANE_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# Cross-built static C libraries (libpng, libjpeg, libsodium) live outside the
# source tree; try-compile projects need to see the variable too.
set(KIRVANE_MINGW_DEPS "$ENV{KIRVANE_MINGW_DEPS}" CACHE PATH
    "Install prefix of the cross-built C libraries")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KIRVANE_MINGW_DEPS)

set(CMAKE_FIND_ROOT_PATH /usr/${KIRVANE_MINGW_TRIPLE})
if(KIRVANE_MINGW_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH "${KIRVANE_MINGW_DEPS}")
endif()
# pkg-config must describe Windows libraries only, never the Linux ones.
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_LIBDIR} "${KIRVANE_MINGW_DEPS}/lib/pkgconfig:/usr/${KIRVANE_MINGW_TRIPLE}/lib/pkgconfig")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Prefer static archives (zlib's import library would pull in zlib1.dll).
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

set(_kirvane_static_runtime "-static-libgcc -static-libstdc++ -static")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${_kirvane_static_runtime}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${_kirvane_static_runtime}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${_kirvane_static_runtime}")
