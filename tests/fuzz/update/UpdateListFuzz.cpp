// Arbitrary bytes as a fetched update list: reading must never crash or hang, every
// rejection must carry one of the reader's own messages and leave no manifest, and an
// accepted list must hold only entries that pass the same checks again.
//
// An input that starts with "P:" is a payload instead: the harness signs it with the
// seed key first, so the fuzzer also reaches the checks behind the signature.

#include "update/UpdateChecker.h"

#include <sodium.h>

#include <cstdint>
#include <cstdlib>

namespace
{
using namespace zevavorevi::update;

// The seed key of the committed corpus (make_seeds.sh); it signs nothing else.
constexpr const char* seedKeyHex = "6b697276616e65207570646174652066757a7a657220736565646b6579203031";

struct Harness
{
    Harness()
    {
        if (sodium_init() < 0)
            std::abort();

        juce::MemoryBlock seed;
        seed.loadFromHexString (seedKeyHex);
        crypto_sign_seed_keypair (publicKey, secretKey, static_cast<const unsigned char*> (seed.getData()));
    }

    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
};

juce::String signedList (const Harness& h, const char* payload, size_t size)
{
    juce::MemoryBlock message ("kel-update-manifest/1\n", 22);
    message.append (payload, size);
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached (signature, nullptr, static_cast<const unsigned char*> (message.getData()), message.getSize(),
                          h.secretKey);
    return R"({"format":"kel-update-manifest/1","payload":")" + juce::Base64::toBase64 (payload, size)
           + R"(","signature":")" + juce::Base64::toBase64 (signature, sizeof (signature)) + "\"}";
}

bool isKnownMessage (int code, const juce::String& m)
{
    static const juce::StringArray whole { "not a Kel Samples update manifest", "the update list is not signed",
                                           "the update list's payload is not base64", "the update list's signature is malformed",
                                           "the update list's signature does not verify", "unknown update list schema",
                                           "the update list names no download hosts", "the update list has no products" };
    static const juce::StringArray endings { ": no name or version", ": the page is not https", ": the page is not a plain web address", ": no platforms",
                                             ": the installer is not https on an allowed host", ": no size",
                                             ": no sha256", ": min_os is not a version" };

    if (code < 1 || code > 4)
        return false;
    if (whole.contains (m))
        return true;
    if (code != 4)
        return false;
    for (const auto& e : endings)
        if (m.endsWith (e))
            return true;
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static const Harness harness;

    const auto* text = reinterpret_cast<const char*> (data);
    const auto isPayload = size >= 2 && text[0] == 'P' && text[1] == ':';
    // The bytes as they came, NULs too.
    const auto signedReply = isPayload ? signedList (harness, text + 2, size - 2) : juce::String();
    const auto result = isPayload ? parseManifest (signedReply, harness.publicKey)
                                  : parseManifest (data, size, harness.publicKey, nullptr);

    if (result.error != 0)
    {
        if (! isKnownMessage (result.error, result.message) || ! result.manifest.products.empty()
            || ! result.manifest.allowedHosts.isEmpty())
            std::abort();
        return 0;
    }

    if (result.manifest.allowedHosts.isEmpty())
        std::abort();

    for (const auto& [id, product] : result.manifest.products)
    {
        if (product.name.isEmpty() || product.version.empty() || product.version.size() > 4)
            std::abort();

        for (const auto& [key, platform] : product.platforms)
        {
            if (! isAllowedUrl (platform.url, result.manifest.allowedHosts) || platform.size < 1
                || platform.size > 4294967296LL || platform.sha256.length() != 64)
                std::abort();
        }

        const auto pick = pickUpdate (result.manifest, id, { 1, 0, 0 }, "win-x64", std::vector<int> { 10 });
        if (pick.kind == UpdateChecker::CheckResult::Kind::notListed)
            std::abort();
    }

    return 0;
}
