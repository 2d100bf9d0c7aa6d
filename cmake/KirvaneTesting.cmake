include(GoogleTest)
find_package(GTest REQUIRED)

# Registers a GoogleTest executable with ctest. Natively each test is its own ctest
# test; under wine every process start costs about a second, so there each executable
# runs whole, as one test.
function(kirvane_register_gtest name)
    set_property(GLOBAL APPEND PROPERTY KIRVANE_UNIT_TEST_TARGETS ${name})
    if(CMAKE_CROSSCOMPILING)
        add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
        # Whole executables are the long tests there: started early (COST), after the
        # window checks' chain.
        set_tests_properties(${name} PROPERTIES LABELS unit SKIP_RETURN_CODE 77 COST 50)
    else()
        # A run with a skipped test exits 77 (tests/support/CiRun.h), shown as skipped;
        # under CI=true a test must fail rather than skip.
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES LABELS unit SKIP_RETURN_CODE 77)
    endif()
endfunction()

# The headers every test over the shared code reads: parsed once a build into a
# precompiled header, not once a test source (half of each test source's compile).
set(KIRVANE_TEST_PCH_HEADERS
    <gtest/gtest.h>
    <juce_audio_processors/juce_audio_processors.h>
    <juce_gui_basics/juce_gui_basics.h>
    <juce_dsp/juce_dsp.h>)

function(_kirvane_test_setup name)
    kirvane_use_shared_code(${name})
    target_link_libraries(${name} PRIVATE GTest::gtest)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# An executable, as the tests are: a header precompiled for a library (-fPIC) does not
# fit an executable (-fPIE).
add_executable(kirvane_test_pch ${PROJECT_SOURCE_DIR}/tests/support/Precompiled.cpp)
_kirvane_test_setup(kirvane_test_pch)
target_precompile_headers(kirvane_test_pch PRIVATE ${KIRVANE_TEST_PCH_HEADERS})

# A test executable over the plug-in's shared code, with GoogleTest and the shared
# precompiled header. The Kirvane target is the shared-code library; its PUBLIC
# definitions give the test the same JUCE config. A header made with other definitions
# does not fit (clang, which builds the sanitized tests, refuses it), so the one path
# the tests need, the source tree's, comes from a small source that does without it.
function(kirvane_add_test_executable name)
    add_executable(${name} ${ARGN})
    # Most of a test source's compile is what every one repeats (the header, GoogleTest's
    # and JUCE's templates): compiled in batches, that is paid once a batch.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    _kirvane_test_setup(${name})
    target_precompile_headers(${name} REUSE_FROM kirvane_test_pch)
endfunction()

# A registered GoogleTest executable (see above), with the source tree's path.
function(kirvane_add_gtest name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    set(_tree "${PROJECT_SOURCE_DIR}/tests/support/SourceTree.cpp")
    kirvane_add_test_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp "${_tree}")
    set_source_files_properties("${_tree}" PROPERTIES
        COMPILE_DEFINITIONS "KIRVANE_SOURCE_ROOT=\"${PROJECT_SOURCE_DIR}\""
        SKIP_PRECOMPILE_HEADERS ON)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    kirvane_register_gtest(${name})
endfunction()

# Writes every registered GoogleTest executable, "target<TAB>path" per line, to
# unit-test-targets.txt in the build folder: the sanitizer run takes its list from here.
function(kirvane_write_unit_test_list)
    get_property(targets GLOBAL PROPERTY KIRVANE_UNIT_TEST_TARGETS)
    set(lines "")
    foreach(target IN LISTS targets)
        string(APPEND lines "${target}\t$<TARGET_FILE:${target}>\n")
    endforeach()
    file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/unit-test-targets.txt" CONTENT "${lines}")
endfunction()
