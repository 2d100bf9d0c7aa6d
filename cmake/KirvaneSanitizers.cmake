# Sanitized builds for the tests: -DKIRVANE_SANITIZE=address,undefined (any list that
# -fsanitize= takes), in a build folder of its own.
#
# For address and undefined-behaviour checks only the project's own sources are
# instrumented (the processor, the effects, the tests, the tools): JUCE's module sources,
# which every JUCE target compiles again and which are most of the build, keep exactly
# the flags of a normal build, so ccache can serve them, and the runtime still watches
# every allocation they make. ThreadSanitizer must see every access and every atomic,
# so with "thread" in the list everything is instrumented.
set(KIRVANE_SANITIZE "" CACHE STRING "Sanitizers to build with, as for -fsanitize= (e.g. address,undefined); empty for none")

function(_kirvane_instrument_own_sources)
    set(flags -fsanitize=${KIRVANE_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    set(pending "${CMAKE_SOURCE_DIR}")
    while(pending)
        list(POP_FRONT pending dir)
        get_property(children DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
        list(APPEND pending ${children})

        get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
                continue()
            endif()
            get_target_property(sources ${target} SOURCES)
            get_target_property(target_dir ${target} SOURCE_DIR)
            foreach(source IN LISTS sources)
                if(source MATCHES "\\$<" OR NOT source MATCHES "\\.(c|cc|cpp|cxx)$")
                    continue()
                endif()
                if(NOT IS_ABSOLUTE "${source}")
                    set(source "${target_dir}/${source}")
                endif()
                string(FIND "${source}" "${JUCE_MODULES_DIR}" in_juce)
                if(in_juce EQUAL 0)
                    continue()
                endif()
                set_property(SOURCE "${source}" DIRECTORY "${dir}" APPEND PROPERTY COMPILE_OPTIONS ${flags})
            endforeach()
        endforeach()
    endwhile()
endfunction()

if(KIRVANE_SANITIZE)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        message(FATAL_ERROR "KIRVANE_SANITIZE needs GCC or Clang")
    endif()
    add_link_options(-fsanitize=${KIRVANE_SANITIZE})
    if(KIRVANE_SANITIZE MATCHES "thread")
        add_compile_options(-fsanitize=${KIRVANE_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    else()
        cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _kirvane_instrument_own_sources)
    endif()
endif()
