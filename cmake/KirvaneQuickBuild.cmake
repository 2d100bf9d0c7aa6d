# A program that links none of the plug-in's code (the host tool, its own JUCE included)
# is built for a quick build rather than for speed: -O1 in place of the release build's
# -O3, for the targets of the directory that calls this (it sets the directory's own copy
# of the flags). Never for a program that links the shared code or the effects: template
# code that both compile is kept once at link time, and GCC's register allocation across
# calls assumes the copy it compiled (on Windows this broke the effect stages' random draw).
macro(kirvane_quick_build_flags)
    foreach(_lang C CXX)
        string(REGEX REPLACE "(^| )-O[0-9s]( |$)" "\\1-O1\\2" CMAKE_${_lang}_FLAGS_RELEASE
            "${CMAKE_${_lang}_FLAGS_RELEASE}")
    endforeach()
endmacro()
