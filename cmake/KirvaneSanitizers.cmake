# Sanitized builds for the tests: -DKIRVANE_SANITIZE=thread (any list that -fsanitize=
# takes), in a build folder of its own. Everything the state tests run is instrumented,
# JUCE included: ThreadSanitizer must see every access and every atomic. (JUCE's drawing
# modules, which they never run, are not: see the top-level CMakeLists.txt. The address
# and undefined-behaviour checks run in the clang fuzz build, see KirvaneFuzz.cmake.)
set(KIRVANE_SANITIZE "" CACHE STRING "Sanitizers to build with, as for -fsanitize= (e.g. thread); empty for none")

if(KIRVANE_SANITIZE)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        message(FATAL_ERROR "KIRVANE_SANITIZE needs GCC or Clang")
    endif()
    add_link_options(-fsanitize=${KIRVANE_SANITIZE})
    add_compile_options(-fsanitize=${KIRVANE_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
endif()
