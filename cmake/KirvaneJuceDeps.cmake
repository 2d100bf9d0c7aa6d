# Debian's JUCE ships without its bundled zlib, libpng and libjpeg: link the system ones.
find_package(PkgConfig REQUIRED)

add_library(kirvane_juce_system_libs INTERFACE)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    pkg_check_modules(KIRVANE_SYS REQUIRED IMPORTED_TARGET zlib libpng libjpeg)
    target_link_libraries(kirvane_juce_system_libs INTERFACE PkgConfig::KIRVANE_SYS)
endif()
