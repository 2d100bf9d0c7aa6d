include(GoogleTest)
find_package(GTest REQUIRED)

# Registers a GoogleTest executable with ctest. Natively each test is its own ctest
# test; under wine every process start costs about a second, so there each executable
# runs whole, as one test.
function(kirvane_register_gtest name)
    set_property(GLOBAL APPEND PROPERTY KIRVANE_UNIT_TEST_TARGETS ${name})
    if(CMAKE_CROSSCOMPILING)
        add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
        set_tests_properties(${name} PROPERTIES LABELS unit SKIP_RETURN_CODE 77)
    else()
        # A run with a skipped test exits 77 (tests/support/CiRun.h), shown as skipped;
        # under CI=true a test must fail rather than skip.
        gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES LABELS unit SKIP_RETURN_CODE 77)
    endif()
endfunction()

# A GoogleTest executable over the plug-in's shared code. The Kirvane target is the
# shared-code library; its PUBLIC definitions give the test the same JUCE config.
function(kirvane_add_gtest name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/TestMain.cpp)
    kirvane_use_shared_code(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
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
