# Sanitized builds for the tests: -DKIRVANE_SANITIZE=address,undefined (any list that
# -fsanitize= takes). Applies to everything configured after this file is included.
set(KIRVANE_SANITIZE "" CACHE STRING "Sanitizers to build with, as for -fsanitize= (e.g. address,undefined); empty for none")

if(KIRVANE_SANITIZE)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        message(FATAL_ERROR "KIRVANE_SANITIZE needs GCC or Clang")
    endif()
    # Every finding fails the run; frame pointers keep the reports readable.
    add_compile_options(-fsanitize=${KIRVANE_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${KIRVANE_SANITIZE})
endif()
