// The build settings behind the update checker, alone in this file so that a test
// program can link its own in their place.
#include "update/UpdateChecker.h"

#include "KirvaneBuildSettings.h"

namespace zevavorevi::update
{

juce::String updateEditionSuffix() { return krvn::build::updateEditionSuffix; }
juce::String updateHost() { return krvn::build::updateHost; }
juce::String makerHomePage() { return krvn::build::makerHomePage; }

void writeUpdatePublicKey (juce::uint8* destination)
{
    const std::uint64_t words[] { krvn::build::updateKeyWord0, krvn::build::updateKeyWord1,
                                  krvn::build::updateKeyWord2, krvn::build::updateKeyWord3 };

    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 8; ++i)
            destination[w * 8 + i] = static_cast<juce::uint8> (words[w] >> (8 * i));
}

} // namespace zevavorevi::update
