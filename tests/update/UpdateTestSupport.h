/*
 * Gives the update tests private access to an UpdateChecker and the tools to feed it data. The
 * access struct reads fields and can force the state, the progress or a finished verified
 * download. KeyPair makes a libsodium signing key pair, which signList uses to build a signed
 * update list, and sha256Hex hashes the bytes an installer would have. waitFor and pump step
 * JUCE's message loop so the checker's asynchronous work runs without a modal loop.
 */
#pragma once

#include "update/UpdateChecker.h"

#include <sodium.h>

#include <functional>

namespace zevavorevi::update
{
// Reads the checker's state for the tests.
struct UpdateCheckerTestAccess
{
    static UpdateChecker::State state (const UpdateChecker& c) { return c.state; }
    static juce::String errorTitle (const UpdateChecker& c) { return c.errorTitle; }
    static juce::String errorMessage (const UpdateChecker& c) { return c.errorMessage; }
    static UpdateChecker::Overlay* overlay (const UpdateChecker& c) { return c.overlay.get(); }
    static juce::File installerPath (const UpdateChecker& c) { return c.installerPath; }
    static int jobId (const UpdateChecker& c) { return c.jobId; }
    static bool hasJob (const UpdateChecker& c) { return c.job != nullptr; }
    static juce::String productKey (const UpdateChecker& c) { return c.productKey; }
    static juce::int64 bytesDone (const UpdateChecker& c) { return c.bytesDone; }
    // Also overwrites platform.size so progress and size agree: done 250 of size 1000 gives 0.25,
    // and a size of 0 or less gives 0.0 instead of a division by zero.
    static void setProgress (UpdateChecker& c, juce::int64 done, juce::int64 size)
    {
        c.bytesDone = done;
        c.platform.size = size;
        c.progress = size > 0 ? (double) done / (double) size : 0.0;
    }
    static void setState (UpdateChecker& c, UpdateChecker::State s) { c.state = s; }
    // As a verified download leaves the checker.
    static void readyToInstall (UpdateChecker& c, const juce::File& installer, const UpdateChecker::Platform& platform)
    {
        c.product.name = "Tavelorn Kirvane";
        c.product.version = { 1, 1, 0 };
        c.platform = platform;
        c.installerPath = installer;
        c.state = UpdateChecker::State::readyToInstall;
        // Called last, so the overlay is built once the state, platform and installer path are all
        // set.
        c.showOverlay();
    }
};
} // namespace zevavorevi::update

namespace updatetest
{
using Access = zevavorevi::update::UpdateCheckerTestAccess;
using State = zevavorevi::update::UpdateChecker::State;

struct KeyPair
{
    KeyPair()
    {
        // sodium_init must succeed before any other libsodium call; it also returns success when
        // already initialised, so several KeyPairs are fine.
        if (sodium_init() < 0)
            std::abort();
        crypto_sign_keypair (publicKey, secretKey);
    }

    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
};

// An update list around the given payload bytes, signed over tag + "\n" + payload.
inline juce::String signList (const juce::String& payload, const KeyPair& keys,
                              const juce::String& tag = "kel-update-manifest/1")
{
    // The bytes as they stand, malformed UTF-8 too; the payload field carries the same ones.
    const auto bytes = payload.toStdString();
    // A test may pass another tag to get a signature that does not match the format field below,
    // which always holds the default tag.
    const std::string message = tag.toStdString() + "\n" + bytes;
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached (signature, nullptr, reinterpret_cast<const unsigned char*> (message.data()),
                          message.size(), keys.secretKey);

    auto outer = std::make_unique<juce::DynamicObject>();
    outer->setProperty ("format", "kel-update-manifest/1");
    outer->setProperty ("payload", juce::Base64::toBase64 (bytes.data(), bytes.size()));
    outer->setProperty ("signature", juce::Base64::toBase64 (signature, sizeof (signature)));
    // The var takes ownership of the released object through its reference count.
    return juce::JSON::toString (juce::var (outer.release()));
}

inline juce::String sha256Hex (const juce::MemoryBlock& data)
{
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256 (digest, static_cast<const unsigned char*> (data.getData()), data.getSize());
    // A group size of 0 gives unbroken lowercase hex, 64 characters for the 32-byte digest.
    return juce::String::toHexString (digest, (int) sizeof (digest), 0);
}
} // namespace updatetest

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace updatetest
{
// Runs the message loop until the condition holds or the time is up.
inline bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        if (condition())
            return true;

        // False means no message was waiting, so the loop sleeps briefly instead of spinning.
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }

    // One last check, so a condition met during the final dispatch still counts as success.
    return condition();
}

inline void pump (int ms)
{
    // The condition never holds, so this runs the loop for the whole time.
    waitFor ([] { return false; }, ms);
}
} // namespace updatetest
