#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace kirvanetest
{
// CI services set CI=true. A test that cannot run here is skipped locally, but a CI
// run must run every test.
inline bool ciRun()
{
    const char* ci = std::getenv ("CI");
    if (ci == nullptr)
        return false;
    const std::string value (ci);
    return ! (value.empty() || value == "0" || value == "false" || value == "FALSE" || value == "False");
}

// The exit code of a test run. A run with skipped tests (and no failures) exits 77,
// which ctest reports as skipped; in a CI run it fails instead. (ctest also marks a
// discovered test skipped by its "[  SKIPPED ]" line whatever the exit code, so a test
// that may skip checks ciRun() itself and fails there.)
constexpr int skippedExitCode = 77;

inline int finishRun (int result)
{
    const int skipped = ::testing::UnitTest::GetInstance()->skipped_test_count();
    if (result != 0 || skipped == 0)
        return result;
    if (ciRun())
    {
        std::cerr << "CI=" << std::getenv ("CI") << ": " << skipped
                  << " test(s) skipped (listed above); a CI run must run every test\n";
        return 1;
    }
    std::cerr << skipped << " test(s) skipped (listed above)\n";
    return skippedExitCode;
}
} // namespace kirvanetest
