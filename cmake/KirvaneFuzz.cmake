# libFuzzer targets for the code that reads outside data. They need clang and their
# own build folder (configure_fuzz in scripts/common.sh makes one): with KIRVANE_FUZZ on,
# everything in the build but JUCE's drawing modules (see the top-level CMakeLists.txt) is
# compiled with coverage and the address and undefined-behaviour sanitizers, and only the
# fuzz targets link libFuzzer's main. The unit tests of that
# build are the sanitized test run (scripts/sanitize-tests.sh).
#
# A new target: a folder tests/fuzz/<area>/ whose CMakeLists.txt calls
#   kirvane_add_fuzzer(<name> SOURCES ... [CORPUS <seed folder>] [DICT <file>] [LIBS ...])
# The script finds it through the list that this module writes into the build folder.
option(KIRVANE_FUZZ "Build the libFuzzer targets (clang only; use a separate build folder)" OFF)

if(KIRVANE_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "KIRVANE_FUZZ needs clang: configure with -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
    endif()

    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)

    set(KIRVANE_FUZZ_LIST "${CMAKE_BINARY_DIR}/fuzz-targets.txt")
    file(WRITE "${KIRVANE_FUZZ_LIST}" "")
endif()

function(kirvane_add_fuzzer name)
    cmake_parse_arguments(ARG "" "CORPUS;DICT" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    kirvane_use_shared_code(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)

    # One line per target: name, seed corpus folder, dictionary (each may be empty).
    file(APPEND "${KIRVANE_FUZZ_LIST}" "${name}\t${ARG_CORPUS}\t${ARG_DICT}\n")
endfunction()
