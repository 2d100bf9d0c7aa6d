#pragma once

namespace kirvanetest
{
// The source tree's root folder, where the committed fixtures and seeds are. Kept in a
// source of its own so that the tests share one precompiled header.
const char* sourceTreeRoot();
} // namespace kirvanetest
