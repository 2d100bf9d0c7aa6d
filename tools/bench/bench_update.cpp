// Cost of reading a fetched update list of about 1 MiB (the most the checker fetches),
// by shape. An unsigned reply is read before anything is verified, so every shape must
// cost about what the flat one does; the signed shapes are read after the signature.

#include "tests/update/ListShapes.h"
#include "update/UpdateChecker.h"

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <string>

namespace
{
using namespace zevavorevi::update;

constexpr size_t replySize = 1048576;

// Repeats item inside open and close up to about replySize bytes.
std::string repeated (const std::string& open, const std::string& item, const std::string& close)
{
    std::string text = open;

    for (size_t i = 0; text.size() + item.size() + close.size() + 1 < replySize; ++i)
    {
        if (i > 0)
            text += ',';
        text += item;
    }

    return text + close;
}

std::string manyKeys (const std::string& open)
{
    std::string text = open;

    for (int i = 0; text.size() + 16 < replySize - 64; ++i)
        text += "\"k" + std::to_string (i) + "\":0,";

    return text + "\"schema\":1}";
}

std::vector<std::string> randomKeys (size_t count)
{
    juce::Random random (1);
    std::vector<std::string> keys (count, std::string (16, ' '));

    for (auto& key : keys)
        for (auto& c : key)
            c = (char) (']' + random.nextInt (32));

    return keys;
}

std::string deepArrays()
{
    return repeated ("[", std::string (15, '[') + std::string (15, ']'), "]");
}

struct Keys
{
    Keys()
    {
        if (sodium_init() < 0)
            std::abort();
        crypto_sign_keypair (publicKey, secretKey);
    }

    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
};

const Keys& keys()
{
    static const Keys k;
    return k;
}

// The payload signed, its Base64 taking about replySize bytes.
std::string signedList (const std::string& payload)
{
    const std::string message = "kel-update-manifest/1\n" + payload;
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached (signature, nullptr, reinterpret_cast<const unsigned char*> (message.data()), message.size(),
                          keys().secretKey);
    return (R"({"format":"kel-update-manifest/1","payload":")" + juce::Base64::toBase64 (payload.data(), payload.size())
            + R"(","signature":")" + juce::Base64::toBase64 (signature, sizeof (signature)) + "\"}")
        .toStdString();
}

std::string shape (int which)
{
    const auto payloadSize = replySize * 3 / 4 - 200;
    const auto payload = [&] (const std::string& text) { return signedList (text.substr (0, payloadSize)); };

    switch (which)
    {
        case 0:
            return repeated ("[", "0", "]"); // flat
        case 1:
            return repeated ("[", "{}", "]");
        case 2:
            return repeated ("[", "[]", "]");
        case 3:
            return repeated ("[", R"({"a":1,"b":"x"})", "]");
        case 4:
            return deepArrays();
        case 5:
            return manyKeys ("{");
        case 6:
            return repeated ("{\"format\":\"kel-update-manifest/1\",\"x\":[", "{}", "]}");
        case 7:
        {
            // Many keys in one signed object, cut to fit.
            std::string text = "{";
            for (int i = 0; text.size() + 16 < payloadSize; ++i)
                text += "\"k" + std::to_string (i) + "\":0,";
            return signedList (text + "\"schema\":1}");
        }
        case 8:
        {
            std::string text = R"({"schema":1,"allowed_hosts":["a.example"],"products":{)";
            for (int i = 0; text.size() + 64 < payloadSize; ++i)
                text += "\"p" + std::to_string (i) + R"(":{"name":"n","version":"1","platforms":{}},)";
            return signedList (text + R"("last":{"name":"n","version":"1","platforms":{}}}})");
        }
        case 9:
            return payload (repeated ("{\"schema\":1,\"x\":[", "{}", "]}"));
        case 10:
        case 11:
        {
            // As many keys of 16 printable bytes in one product as fit, in no order: drawn
            // at random, or all sharing one hash.
            const auto count = (payloadSize - 128) / 21;
            return signedList (updatetest::productWithKeys (which == 10 ? randomKeys (count) : updatetest::collidingKeys (count)));
        }
        default:
            return signedList (updatetest::manyHostsAndInstallers (payloadSize));
    }
}

const char* const shapeNames[] = { "flat numbers", "empty objects", "empty arrays", "small objects", "16-deep arrays",
                                   "many keys", "empty objects in an object", "signed: many keys",
                                   "signed: many products", "signed: empty objects", "signed: keys in a product",
                                   "signed: colliding keys in a product", "signed: many hosts and installers" };

void BM_ReadUpdateList (benchmark::State& state)
{
    const auto which = (int) state.range (0);
    const auto reply = juce::String::fromUTF8 (shape (which).c_str());
    state.SetLabel (shapeNames[which]);

    for (auto _ : state)
    {
        auto result = parseManifest (reply, keys().publicKey);
        benchmark::DoNotOptimize (result.error);
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) reply.getNumBytesAsUTF8());
}
} // namespace

BENCHMARK (BM_ReadUpdateList)->DenseRange (0, 12)->Unit (benchmark::kMillisecond);
