// The end-to-end tests' build settings, linked in place of the plug-in's: the update
// list is signed with a key made for this run (run_in_netns.sh passes its public half).
#include "update/UpdateChecker.h"

#include <cstdlib>

namespace zevavorevi::update
{

juce::String updateEditionSuffix() { return "-e2e"; }
// A test may send the check to one of the server's hostile addresses.
juce::String updateHost()
{
    const auto* host = std::getenv ("KIRVANE_TEST_UPDATE_HOST");
    return host != nullptr && *host != 0 ? juce::String (host) : juce::String ("updates.kel-samples.example");
}
juce::String makerHomePage() { return "https://kel-samples.example/"; }

void writeUpdatePublicKey (juce::uint8* destination)
{
    const juce::String hex (std::getenv ("KIRVANE_TEST_UPDATE_KEY"));
    juce::MemoryBlock key;
    key.loadFromHexString (hex);

    for (size_t i = 0; i < 32; ++i)
        destination[i] = i < key.getSize() ? static_cast<const juce::uint8*> (key.getData())[i] : 0;
}

} // namespace zevavorevi::update
