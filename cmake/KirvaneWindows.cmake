# Additions for the 64-bit Windows build (MinGW-w64 cross, see
# mingw-w64-x86_64.cmake and scripts/build-windows.sh). Included from the top
# level after KirvaneJuceDeps.cmake and before any test or tool target; does
# nothing on other platforms.
if(NOT WIN32)
    return()
endif()

if(NOT MINGW)
    message(FATAL_ERROR "The Windows build is set up for MinGW-w64 only")
endif()

# ---- C libraries that Debian's JUCE links from the system -------------------
if(NOT KIRVANE_MINGW_DEPS OR NOT EXISTS "${KIRVANE_MINGW_DEPS}/include/jpeglib.h")
    message(FATAL_ERROR
        "KIRVANE_MINGW_DEPS must name the prefix that scripts/build-mingw-deps.sh prints")
endif()

find_library(KIRVANE_WIN_PNG NAMES png16 png REQUIRED NO_DEFAULT_PATH
    PATHS "${KIRVANE_MINGW_DEPS}/lib" NO_CMAKE_FIND_ROOT_PATH)
find_library(KIRVANE_WIN_JPEG NAMES jpeg REQUIRED NO_DEFAULT_PATH
    PATHS "${KIRVANE_MINGW_DEPS}/lib" NO_CMAKE_FIND_ROOT_PATH)
find_library(KIRVANE_WIN_SODIUM NAMES sodium REQUIRED NO_DEFAULT_PATH
    PATHS "${KIRVANE_MINGW_DEPS}/lib" NO_CMAKE_FIND_ROOT_PATH)
# zlib: Debian's libz-mingw-w64-dev; the static archive, not zlib1.dll.
find_library(KIRVANE_WIN_ZLIB NAMES libz.a REQUIRED)

target_include_directories(kirvane_juce_system_libs SYSTEM INTERFACE "${KIRVANE_MINGW_DEPS}/include")
target_link_libraries(kirvane_juce_system_libs INTERFACE
    "${KIRVANE_WIN_PNG}" "${KIRVANE_WIN_JPEG}" "${KIRVANE_WIN_ZLIB}")

# libsodium, for whoever links it: static, so SODIUM_STATIC must be defined.
add_library(kirvane_win_sodium INTERFACE)
target_include_directories(kirvane_win_sodium SYSTEM INTERFACE "${KIRVANE_MINGW_DEPS}/include")
target_compile_definitions(kirvane_win_sodium INTERFACE SODIUM_STATIC)
target_link_libraries(kirvane_win_sodium INTERFACE "${KIRVANE_WIN_SODIUM}" advapi32)

# expat, for the reader of XML from outside: static, so XML_STATIC must be defined.
find_library(KIRVANE_WIN_EXPAT NAMES expat libexpat libexpatMD REQUIRED NO_DEFAULT_PATH
    PATHS "${KIRVANE_MINGW_DEPS}/lib" NO_CMAKE_FIND_ROOT_PATH)
add_library(kirvane_win_expat INTERFACE)
target_include_directories(kirvane_win_expat SYSTEM INTERFACE "${KIRVANE_MINGW_DEPS}/include")
target_compile_definitions(kirvane_win_expat INTERFACE XML_STATIC)
target_link_libraries(kirvane_win_expat INTERFACE "${KIRVANE_WIN_EXPAT}")

# nlohmann-json's headers (they are the same for every platform): a folder of the prefix
# holds only a link to the system's nlohmann folder, so the Linux headers beside it in
# /usr/include never come into reach.
find_path(KIRVANE_WIN_JSON_INCLUDE nlohmann/json.hpp REQUIRED NO_DEFAULT_PATH
    PATHS "${KIRVANE_MINGW_DEPS}/json/include" NO_CMAKE_FIND_ROOT_PATH)
add_library(kirvane_win_json INTERFACE)
target_include_directories(kirvane_win_json SYSTEM INTERFACE "${KIRVANE_WIN_JSON_INCLUDE}")

# ---- Tests under wine --------------------------------------------------------
if(KIRVANE_BUILD_TESTS)
    # Debian's libgtest-dev is built for Linux; build GoogleTest from the
    # sources that Debian ships beside it (package googletest).
    set(KIRVANE_GTEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest sources")
    if(NOT TARGET GTest::gtest)
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
        add_subdirectory("${KIRVANE_GTEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
    endif()
    # find_package(GTest) must find these targets, not Linux libraries.
    set(_kirvane_gtest_config "${CMAKE_BINARY_DIR}/kirvane-gtest-config")
    file(WRITE "${_kirvane_gtest_config}/GTestConfig.cmake"
        "# GoogleTest is built in this tree (KirvaneWindows.cmake).\nset(GTest_FOUND TRUE)\n")
    set(GTest_DIR "${_kirvane_gtest_config}" CACHE PATH "" FORCE)

    # Every test program runs under wine, in a prefix of this build's own.
    set(KIRVANE_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
    configure_file("${CMAKE_CURRENT_LIST_DIR}/wine-run.sh.in" "${CMAKE_BINARY_DIR}/wine-run.sh"
        @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
        WORLD_READ WORLD_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_BINARY_DIR}/wine-run.sh")
    # List the tests when ctest runs, so that building needs no wine.
    set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endif()
