#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if JUCE_WINDOWS
#include <direct.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace kirvanetest
{
// A new, empty folder under the temporary directory that belongs to this process
// alone. Test processes run side by side (ctest -j), so the name carries the process
// id and a random part, and the folder is made in one step that fails rather than
// share a folder another process made (mkdtemp; on Windows mkdir and another name).
inline juce::File makeScratchFolder (const juce::String& prefix)
{
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    temp.createDirectory();

#if JUCE_WINDOWS
    const auto pid = (juce::int64) _getpid();
    juce::Random random;
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto folder = temp.getChildFile (prefix + "-" + juce::String (pid) + "-"
                                               + juce::String::toHexString (random.nextInt64()));
        if (_wmkdir (folder.getFullPathName().toWideCharPointer()) == 0)
            return folder;
    }
#else
    const auto pattern = temp.getChildFile (prefix + "-" + juce::String ((juce::int64)::getpid()) + "-XXXXXX")
                             .getFullPathName()
                             .toStdString();
    std::vector<char> name (pattern.begin(), pattern.end());
    name.push_back ('\0');
    if (::mkdtemp (name.data()) != nullptr)
        return juce::File (juce::String::fromUTF8 (name.data()));
#endif

    // Nothing sensible can run without it.
    std::fprintf (stderr, "cannot make a scratch folder in %s\n", temp.getFullPathName().toRawUTF8());
    std::abort();
}
} // namespace kirvanetest
