#include "SourceTree.h"

const char* kirvanetest::sourceTreeRoot()
{
    return KIRVANE_SOURCE_ROOT;
}
