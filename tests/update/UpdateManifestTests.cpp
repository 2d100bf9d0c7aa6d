/*
 * Tests the update-list reader `parseManifest` and the helpers around it. Lists are built from a
 * JSON payload and signed with one static test key pair through `signList` or `signBytes`. Each
 * test then reads a list back and checks the numeric error code, the exact message, and, on
 * failure, that the manifest holds no products and no hosts. Codes seen here: 0 when read whole, 1
 * when the outer reply is not a list, 2 when unsigned, 3 when the signature is malformed or does
 * not verify, 4 when the signed payload is refused, and `ManifestResult::cancelled` when a cancel
 * flag is set. Later tests cover `pickUpdate`, version parsing and comparison, the download URL
 * policy (also under a UTF-8 C locale), download verification and folder naming. On Linux, one
 * test runs in a child process whose `flock` calls a seccomp filter makes fail.
 */
#include "tests/update/ListShapes.h"
#include "tests/update/UpdateTestSupport.h"

#include <gtest/gtest.h>

#if JUCE_LINUX
#include "update/DownloadFolder.h"

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <iostream>
#endif

#include <algorithm>
#include <atomic>
#include <clocale>
#include <functional>
#include <string>

using namespace zevavorevi::update;
using updatetest::KeyPair;
using updatetest::signList;

namespace
{
// A function-local static, so every call returns the same key pair, built on the first call. Lists
// signed with it verify in `read`, which checks against this pair's public key.
const KeyPair& publisher()
{
    static const KeyPair keys;
    return keys;
}

// 64 lower-case hex characters, the digest form the reader accepts. The failure table shows that
// the same text in upper case, or one character shorter, is refused with "no sha256".
const char* const sha = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

// A valid payload: one product with one installer; the edits change one thing.
juce::String payload (const std::function<void (juce::DynamicObject&, juce::DynamicObject&, juce::DynamicObject&)>& edit = {})
{
    // Each `DynamicObject` is handed to a `juce::var`, which holds it by reference count. The edit
    // callback later changes these same objects, and those changes show up in what `body`
    // serialises.
    auto installer = new juce::DynamicObject();
    installer->setProperty ("url", "https://dl.kel.example/k-1.1.0.run");
    installer->setProperty ("size", 1000);
    installer->setProperty ("sha256", sha);
    installer->setProperty ("min_os", "5.10");

    auto platforms = new juce::DynamicObject();
    // The installer is stored under the platform key "linux-x64", the platform that the
    // `pickUpdate` cases look up.
    platforms->setProperty ("linux-x64", juce::var (installer));

    auto product = new juce::DynamicObject();
    product->setProperty ("name", "Tavelorn Kirvane");
    product->setProperty ("notes", "Better.");
    product->setProperty ("page", "https://kel.example/kirvane");
    product->setProperty ("version", "1.1.0");
    product->setProperty ("platforms", juce::var (platforms));

    auto products = new juce::DynamicObject();
    products->setProperty ("KirvaneEffect-kels", juce::var (product));

    // The top level of the payload: schema 1, an issue date kept as text, one allowed host, and
    // the single product.
    auto body = new juce::DynamicObject();
    body->setProperty ("schema", 1);
    body->setProperty ("issued", "2026-12-01");
    body->setProperty ("allowed_hosts", juce::Array<juce::var> { "dl.kel.example" });
    body->setProperty ("products", juce::var (products));

    // Holding `body` in a var before the edit runs keeps the whole tree alive while the callback
    // removes or replaces properties on its nested objects.
    const juce::var keep (body);

    // `edit` defaults to an empty `std::function`, so `payload()` with no argument yields the
    // unedited valid list.
    if (edit)
        edit (*body, *product, *installer);

    // Written on one line. Tests later match exact substrings of this text, such as `"schema": 1`,
    // `"issued"` or `","`, so the separators must stay as this writer emits them.
    return juce::JSON::toString (keep, true);
}

// Reads a reply given as text with the publisher's public key and no cancel flag. Most table cases
// go through here.
UpdateChecker::ManifestResult read (const juce::String& reply)
{
    return parseManifest (reply, publisher().publicKey);
}

// A valid signed list that also holds arrays in arrays this deep, written as raw text.
juce::String nested (int depth)
{
    // For example, depth 3 gives "[[[]]]".
    const auto arrays = juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth);
    // Adds a member `"x"` holding the nested arrays just before `"issued"` and signs the result.
    // The signature therefore verifies, and any refusal has to come from reading the payload
    // itself, with code 4 rather than 1.
    return signList (payload().replace ("\"issued\"", "\"x\": " + arrays + ", \"issued\""), publisher());
}

juce::String withOuter (const juce::String& payloadB64, const juce::String& signatureB64)
{
    // Builds the outer envelope by hand, with no escaping. Any text, including empty or non-base64
    // text, can stand as payload or signature. The fixed layout also gives the markers `",
    // "signature"` and `"}` that later cases replace.
    return R"({"format": "kel-update-manifest/1", "payload": ")" + payloadB64 + R"(", "signature": ")" + signatureB64 + "\"}";
}

juce::String base64 (const juce::String& text)
{
    // Encodes the UTF-8 bytes of the text, as a signed payload is carried.
    return juce::Base64::toBase64 (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// Bytes as they stand, malformed UTF-8 too (JUCE's writer would escape them).
juce::String raw (const std::string& bytes)
{
    // The explicit byte count keeps every byte, embedded NULs included, rather than stopping at
    // the first NUL.
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}

// The text with the first `marker` replaced byte for byte.
juce::String replaced (const juce::String& text, const std::string& marker, const std::string& replacement)
{
    // Works on a byte copy, so the replacement can hold malformed UTF-8 that never passes through
    // a JSON writer.
    auto bytes = text.toStdString();
    const auto at = bytes.find (marker);
    // A marker that no longer occurs records a test failure here. Without it, the case would
    // quietly test the unchanged valid list.
    EXPECT_NE (at, std::string::npos) << marker;
    // When the marker is not found the text is returned as it was, and the failure recorded above
    // marks the case.
    return at == std::string::npos ? text : raw (bytes.replace (at, marker.size(), replacement));
}
} // namespace

// The unedited list must come back with every field converted: the version as numbers, size as an
// integer, digest and min_os as text.
TEST (UpdateManifest, AValidListIsReadWhole)
{
    const auto result = read (signList (payload(), publisher()));
    // `ASSERT` stops the test on a failed read, before `.at()` below would throw on a missing
    // product or platform.
    ASSERT_EQ (result.error, 0) << result.message;
    EXPECT_TRUE (result.message.isEmpty());
    EXPECT_EQ (result.manifest.issued, "2026-12-01");
    EXPECT_EQ (result.manifest.allowedHosts, juce::StringArray { "dl.kel.example" });

    const auto& product = result.manifest.products.at ("KirvaneEffect-kels");
    EXPECT_EQ (product.name, "Tavelorn Kirvane");
    // "1.1.0" in the payload becomes the parts {1, 1, 0}.
    EXPECT_EQ (product.version, (std::vector<int> { 1, 1, 0 }));
    const auto& installer = product.platforms.at ("linux-x64");
    EXPECT_EQ (installer.size, 1000);
    EXPECT_EQ (installer.sha256, sha);
    EXPECT_EQ (installer.minOs, "5.10");
}

// A table of replies, each broken in one way, with the code and message each must give. Each case
// is read on its own, and each must also leave the manifest empty.
TEST (UpdateManifest, EveryCheckFailsWithItsCodeAndText)
{
    // A second key pair, used only to sign a list that the publisher's public key must not accept.
    const KeyPair other;
    const auto good = payload();
    const auto goodB64 = base64 (good);
    // The signature taken from a correctly signed envelope, to pair with altered or re-encoded
    // payloads through `withOuter`.
    const auto signed64 = juce::JSON::parse (signList (good, publisher())).getProperty ("signature", {}).toString();
    // The same JSON value written compactly, so its bytes differ from the ones signed. The case
    // expecting code 3 shows that the signature covers the payload bytes, not the parsed value.
    const auto reencoded = juce::JSON::toString (juce::JSON::parse (good), false);
    auto tampered = good.toStdString();
    // The first character of the first "1.1.0" becomes '2', so exactly one byte of the payload
    // differs from what was signed.
    tampered[tampered.find ("1.1.0")] = '2';

    // Signs an edited payload, so the signature verifies and only the content checks can refuse
    // it.
    const auto edited = [] (auto edit) { return signList (payload (edit), publisher()); };
    // Builds an edit that sets or removes one key. `which` is 0 for the body, 1 for the product
    // and anything else for the installer. An undefined value removes the key, and any other value
    // is set in its place.
    const auto set = [] (const char* key, juce::var value, int which) {
        return [=] (juce::DynamicObject& b, juce::DynamicObject& p, juce::DynamicObject& i) {
            auto& o = which == 0 ? b : (which == 1 ? p : i);
            if (value.isUndefined())
                o.removeProperty (key);
            else
                o.setProperty (key, value);
        };
    };

    // `what` labels a failing case in the test output, and `code` and `message` are the result
    // expected for `reply`.
    struct Case
    {
        const char* what;
        juce::String reply;
        int code;
        juce::String message;
    };
    // The outer shape is checked first (code 1), then the signature's presence (2), then its form
    // and validity (3), then the payload's content (4). The same deep nesting gives 1 unsigned but
    // 4 once signed, and 1e400 outside the payload gives 1 but 4 inside it. 4294967297 is 2^32 +
    // 1, whose low 32 bits are 1. Read as a 32-bit value it would look like schema 1, or a size of
    // 1, yet both cases expect refusal.
    const std::vector<Case> cases {
        { "not JSON", "hello", 1, "not a Kel Samples update manifest" },
        { "an array", "[1, 2]", 1, "not a Kel Samples update manifest" },
        { "another format", signList (good, publisher()).replace ("manifest/1", "manifest/2"), 1, "not a Kel Samples update manifest" },
        { "payload not a string", R"({"format": "kel-update-manifest/1", "payload": 5, "signature": "x"})", 1, "not a Kel Samples update manifest" },
        { "no signature", R"({"format": "kel-update-manifest/1", "payload": ")" + goodB64 + "\"}", 2, "the update list is not signed" },
        { "empty signature", withOuter (goodB64, ""), 2, "the update list is not signed" },
        { "payload not base64", withOuter ("@@@@", signed64), 1, "the update list's payload is not base64" },
        { "empty payload", withOuter ("", signed64), 1, "the update list's payload is not base64" },
        { "short signature", withOuter (goodB64, signed64.substring (8)), 3, "the update list's signature is malformed" },
        { "another key", signList (good, other), 3, "the update list's signature does not verify" },
        { "payload changed by one byte", withOuter (juce::Base64::toBase64 (tampered.data(), tampered.size()), signed64), 3, "the update list's signature does not verify" },
        { "payload re-encoded", withOuter (juce::Base64::toBase64 (reencoded.toRawUTF8(), reencoded.getNumBytesAsUTF8()), signed64), 3, "the update list's signature does not verify" },
        { "signed over another tag", signList (good, publisher(), "kel-update-manifest/2"), 3, "the update list's signature does not verify" },
        { "a number past double's range outside", R"({"format": "kel-update-manifest/1", "n": 1e400, "payload": ")" + goodB64 + R"(", "signature": ")" + signed64 + "\"}",
          1, "not a Kel Samples update manifest" },
        { "a signed number past double's range in the payload", signList (R"({"schema": 1, "n": -1e400, "allowed_hosts": ["a.example"], "products": {}})", publisher()),
          4, "unknown update list schema" },
        { "payload not an object", signList ("[1]", publisher()), 4, "unknown update list schema" },
        { "schema 2", edited (set ("schema", 2, 0)), 4, "unknown update list schema" },
        { "schema far outside int", edited (set ("schema", 42949672962.0, 0)), 4, "unknown update list schema" },
        { "schema 2^32 + 1", edited (set ("schema", (juce::int64) 4294967297LL, 0)), 4, "unknown update list schema" },
        { "nested 64 deep in the payload", nested (64), 4, "unknown update list schema" },
        { "nested 10,000 deep in the payload", nested (10000), 4, "unknown update list schema" },
        { "nested 100,000 deep in the payload", nested (100000), 4, "unknown update list schema" },
        { "nested 100,000 deep, unsigned", juce::String::repeatedString ("[", 100000), 1, "not a Kel Samples update manifest" },
        { "only a capitalised host", edited (set ("allowed_hosts", juce::Array<juce::var> { "DL.kel.example" }, 0)), 4, "the update list names no download hosts" },
        { "no products", edited (set ("products", {}, 0)), 4, "the update list has no products" },
        { "products an array", edited (set ("products", juce::Array<juce::var> { 1 }, 0)), 4, "the update list has no products" },
        { "no name", edited (set ("name", "", 1)), 4, "KirvaneEffect-kels: no name or version" },
        { "bad version", edited (set ("version", "1.2-beta", 1)), 4, "KirvaneEffect-kels: no name or version" },
        { "http page", edited (set ("page", "http://kel.example/", 1)), 4, "KirvaneEffect-kels: the page is not https" },
        { "page with $(", edited (set ("page", "https://kel.example/$(touch${IFS}x)", 1)), 4, "KirvaneEffect-kels: the page is not a plain web address" },
        { "page with a backtick", edited (set ("page", "https://kel.example/`touch x`", 1)), 4, "KirvaneEffect-kels: the page is not a plain web address" },
        { "page with a quote", edited (set ("page", "https://kel.example/\";touch x;\"", 1)), 4, "KirvaneEffect-kels: the page is not a plain web address" },
        { "no platforms", edited (set ("platforms", "win", 1)), 4, "KirvaneEffect-kels: no platforms" },
        { "installer elsewhere", edited (set ("url", "https://evil.example/k.run", 2)), 4, "KirvaneEffect-kels linux-x64: the installer is not https on an allowed host" },
        { "installer over http", edited (set ("url", "http://dl.kel.example/k.run", 2)), 4, "KirvaneEffect-kels linux-x64: the installer is not https on an allowed host" },
        { "installer on port 444", edited (set ("url", "https://dl.kel.example:444/k.run", 2)), 4, "KirvaneEffect-kels linux-x64: the installer is not https on an allowed host" },
        { "size with a fraction", edited (set ("size", 1000.5, 2)), 4, "KirvaneEffect-kels linux-x64: no size" },
        { "size as text", edited (set ("size", "1000", 2)), 4, "KirvaneEffect-kels linux-x64: no size" },
        { "size 0", edited (set ("size", 0, 2)), 4, "KirvaneEffect-kels linux-x64: no size" },
        { "size above 4 GiB", edited (set ("size", (juce::int64) 4294967297LL, 2)), 4, "KirvaneEffect-kels linux-x64: no size" },
        { "upper-case digest", edited (set ("sha256", juce::String (sha).toUpperCase(), 2)), 4, "KirvaneEffect-kels linux-x64: no sha256" },
        { "short digest", edited (set ("sha256", juce::String (sha).substring (1), 2)), 4, "KirvaneEffect-kels linux-x64: no sha256" },
        { "min_os not a version", edited (set ("min_os", "ten", 2)), 4, "KirvaneEffect-kels linux-x64: min_os is not a version" },
    };

    // Every case is read independently with the publisher's key.
    for (const auto& c : cases)
    {
        const auto result = read (c.reply);
        EXPECT_EQ (result.error, c.code) << c.what;
        EXPECT_EQ (result.message, c.message) << c.what;
        // A refused list never comes back with products or hosts partly filled in.
        EXPECT_TRUE (result.manifest.products.empty() && result.manifest.allowedHosts.isEmpty()) << c.what;
    }
}

// Limits that are accepted right at their edge, hosts that are dropped without failing the list,
// and numbers kept as their exact digits.
TEST (UpdateManifest, EdgesThatPass)
{
    // 4 GiB exactly, a fraction-free size written as 64-bit, and hosts that are skipped.
    const auto result = read (signList (payload ([] (auto& b, auto&, auto& i) {
                                            // Exactly 2^32 = 4294967296 bytes passes, while 2^32 +
                                            // 1 is refused in the failure table. The limit is
                                            // inclusive at 4 GiB.
                                            i.setProperty ("size", (juce::int64) 4294967296LL);
                                            // An empty min_os passes, while the text "ten" is
                                            // refused as not a version.
                                            i.setProperty ("min_os", "");
                                            b.setProperty ("allowed_hosts", juce::Array<juce::var> { "dl.kel.example", 7, "", "Caps.example" });
                                        }),
                                        publisher()));
    ASSERT_EQ (result.error, 0) << result.message;
    EXPECT_EQ (result.manifest.allowedHosts, juce::StringArray { "dl.kel.example" });
    EXPECT_EQ (result.manifest.products.at ("KirvaneEffect-kels").platforms.at ("linux-x64").size, 4294967296LL);

    // An empty products object is accepted, unlike a missing products key or an array. A numeric
    // issued value comes back as its digits.
    const auto empty = read (signList (R"({"schema": 1, "issued": 123456789012345678, "allowed_hosts": ["a.example"], "products": {}})", publisher()));
    ASSERT_EQ (empty.error, 0) << empty.message;
    EXPECT_EQ (empty.manifest.issued, "123456789012345678");
    // With no products, any lookup is `notListed`.
    EXPECT_EQ (pickUpdate (empty.manifest, "KirvaneEffect-kels", { 1, 0, 0 }, "linux-x64", std::nullopt).kind,
               UpdateChecker::CheckResult::Kind::notListed);

    // Numbers read as text as they always did; an integer past 63 bits is read whole.
    const auto numbers = read (signList (R"({"schema": 1, "issued": 18446744073709551615, "allowed_hosts": ["a.example"],
                                             "products": {"P": {"name": "p", "version": 2, "platforms": {}}}})",
                                         publisher()));
    // 18446744073709551615 is 2^64 − 1, past what a signed 64-bit integer holds, yet issued keeps
    // all its digits.
    ASSERT_EQ (numbers.error, 0) << numbers.message;
    EXPECT_EQ (numbers.manifest.issued, "18446744073709551615");
    // A bare number as version reads as a one-part version, 2 to {2}.
    EXPECT_EQ (numbers.manifest.products.at ("P").version, std::vector<int> { 2 });
}

// Only strict JSON in valid UTF-8 is read, however the reply is shaped: what a lenient
// reader would take differently from what the checks saw must not be read at all.
TEST (UpdateManifest, OnlyStrictJsonIsRead)
{
    const auto good = payload();
    // A valid envelope built with `withOuter`, so its exact layout is known to the markers that
    // the cases below replace.
    const auto outer = withOuter (base64 (good), juce::JSON::parse (signList (good, publisher())).getProperty ("signature", {}).toString());
    // Adds an unsigned member `"x"` ahead of `"format"`, so odd values can stand in the outer
    // object without touching the signed payload.
    const auto beside = [&] (const juce::String& value) { return outer.replace ("{\"format\"", "{\"x\": " + value + ", \"format\""); };
    const auto arrays = [] (int depth) { return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth); };
    // Alters the payload bytes and then signs them. The signature holds, so any refusal must come
    // from the payload reader, as code 4.
    const auto signedWith = [&] (const std::string& marker, const std::string& replacement) {
        return signList (replaced (good, marker, replacement), publisher());
    };
    const juce::String notAList = "not a Kel Samples update manifest", schema = "unknown update list schema";

    struct Case
    {
        std::string what;
        juce::String reply;
        int code;
        juce::String message;
    };
    // Depth counts the outer object too. Fifteen arrays beside "format" make 16 levels and pass,
    // while sixteen make 17 and are refused. The "schema 1" case replaces the marker with itself,
    // a control that the marker matches and the list then passes. In the key-given-twice case, the
    // first "A" has an empty name and the last has an http page. The page error shows that the
    // last value is the one checked.
    std::vector<Case> cases {
        { "stray bytes before a quote, 17 deep", raw ("[\xE0\xA0\"" + std::string (17, '[')), 1, notAList },
        { "stray bytes before a quote, 100,000 deep", raw ("[\xE0\xA0\"" + std::string (100000, '[')), 1, notAList },
        { "a minus before a string of zeros", R"({"format": -"00000000000000000000000000"})", 1, notAList },
        { "single quotes", outer.replace ("\"format\"", "'format'"), 1, notAList },
        { "text after the object", outer + "]", 1, notAList },
        { "16 levels deep", beside (arrays (15)), 0, {} },
        { "17 levels deep", beside (arrays (16)), 1, notAList },
        { "a version in overlong UTF-8", signedWith ("\"1.1.0\"", "\"1.1.0\xC0\xAE"
                                                                  "1\""),
          4, schema },
        { "an escaped lone surrogate", signedWith ("Better.", "\\ud800"), 4, schema },
        { "an escaped NUL in the version", signedWith ("\"1.1.0\"", "\"1.1.0\\u0000x\""), 4, schema },
        { "schema as text", signedWith ("\"schema\": 1", "\"schema\": \"1\""), 4, schema },
        { "schema as text with more", signedWith ("\"schema\": 1", "\"schema\": \"1abc\""), 4, schema },
        { "schema true", signedWith ("\"schema\": 1", "\"schema\": true"), 4, schema },
        { "schema 1.0", signedWith ("\"schema\": 1", "\"schema\": 1.0"), 4, schema },
        { "schema 1e0", signedWith ("\"schema\": 1", "\"schema\": 1e0"), 4, schema },
        { "schema 1", signedWith ("\"schema\": 1", "\"schema\": 1"), 0, {} },
        { "a key given twice: its last value in its first place",
          signList (R"({"schema": 1, "allowed_hosts": ["a.example"], "products": {"A": {"name": "", "version": "1"},
                       "B": {"name": "b", "version": "1"}, "A": {"name": "a", "version": "1", "page": "http://a.example/"}}})",
                    publisher()),
          4, "A: the page is not https" },
    };

    // Malformed and overlong UTF-8 in every string of the list, the outer ones unsigned.
    const std::vector<std::pair<const char*, std::string>> badBytes {
        { "overlong", "\xC0\xAE" },
        { "cut short", "\xE0\xA0" },
        { "a lone continuation byte", "\x80" },
        { "an encoded surrogate", "\xED\xA0\x80" },
        { "past U+10FFFF", "\xF4\x90\x80\x80" },
    };
    // A place to put bad bytes. Signed places are changed in the payload and re-signed, so they
    // expect code 4. Unsigned places are changed in the envelope, so they expect code 1.
    struct Place
    {
        const char* what;
        bool isSigned;
        std::string marker, replacement; // '@' stands for the bad bytes
    };
    // Covers every key and string value of the outer envelope and of the payload.
    const std::vector<Place> places {
        { "an outer key", false, "{\"format\"", "{\"x@\": 1, \"format\"" },
        { "an outer value", false, "{\"format\"", "{\"x\": \"@\", \"format\"" },
        { "the format tag", false, "manifest/1\"", "manifest/1@\"" },
        { "the payload text", false, "\", \"signature\"", "@\", \"signature\"" },
        { "the signature text", false, "\"}", "@\"}" },
        { "a payload key", true, "\"issued\"", "\"x@\": 1, \"issued\"" },
        { "issued", true, "2026-12-01\"", "2026-12-01@\"" },
        { "an allowed host", true, "[\"dl.kel.example\"", "[\"dl.kel.example\", \"@\"" },
        { "a product key", true, "\"KirvaneEffect-kels\"", "\"KirvaneEffect-kels@\"" },
        { "name", true, "Tavelorn Kirvane\"", "Tavelorn Kirvane@\"" },
        { "notes", true, "Better.\"", "Better.@\"" },
        { "page", true, "/kirvane\"", "/kirvane@\"" },
        { "version", true, "\"1.1.0\"", "\"1.1.0@\"" },
        { "a platform key", true, "\"linux-x64\"", "\"linux-x64@\"" },
        { "url", true, ".run\"", ".run@\"" },
        { "sha256", true, std::string (sha) + "\"", std::string (sha) + "@\"" },
        { "min_os", true, "\"5.10\"", "\"5.10@\"" },
    };

    // 17 places times 5 kinds of bad bytes adds 85 cases to the table.
    for (const auto& place : places)
    {
        for (const auto& [kind, bytes] : badBytes)
        {
            auto replacement = place.replacement;
            // Each replacement holds exactly one '@', which is swapped for the bad bytes.
            replacement.replace (replacement.find ('@'), 1, bytes);
            cases.push_back ({ std::string (kind) + " in " + place.what,
                               place.isSigned ? signedWith (place.marker, replacement) : replaced (outer, place.marker, replacement),
                               place.isSigned ? 4 : 1, place.isSigned ? schema : notAList });
        }
    }

    for (const auto& c : cases)
    {
        const auto result = read (c.reply);
        EXPECT_EQ (result.error, c.code) << c.what;
        EXPECT_EQ (result.message, c.message) << c.what;

        // The two passing cases ("16 levels deep" and "schema 1") carry a full manifest, so only
        // failures are checked for emptiness.
        if (c.code != 0)
        {
            EXPECT_TRUE (result.manifest.products.empty() && result.manifest.allowedHosts.isEmpty()) << c.what;
        }
    }
}

namespace
{
// Passes a pointer and a length, so every byte, NULs included, reaches the reader. `cancelled` may
// be null.
UpdateChecker::ManifestResult readBytes (const std::string& reply, const std::atomic<bool>* cancelled = nullptr)
{
    return parseManifest (reply.data(), reply.size(), publisher().publicKey, cancelled);
}

// A list signed over these payload bytes exactly, NULs too.
std::string signBytes (const std::string& payloadBytes)
{
    // The signed message is the format tag, a newline, then the payload bytes. "the payload signed
    // as bytes" reading with code 0 shows this matches what the reader verifies.
    const std::string message = "kel-update-manifest/1\n" + payloadBytes;
    // `crypto_sign_BYTES` is libsodium's size for a detached Ed25519 signature.
    unsigned char signature[crypto_sign_BYTES];
    // Passing `nullptr` for the length output is allowed by libsodium, since the length is always
    // `crypto_sign_BYTES`.
    crypto_sign_detached (signature, nullptr, reinterpret_cast<const unsigned char*> (message.data()), message.size(),
                          publisher().secretKey);
    // Both base64 strings are made from raw bytes, so a NUL in the payload is encoded like any
    // other byte.
    return withOuter (juce::Base64::toBase64 (payloadBytes.data(), payloadBytes.size()),
                      juce::Base64::toBase64 (signature, sizeof (signature)))
        .toStdString();
}

// The bytes with the first marker replaced, NULs kept.
std::string withBytes (std::string bytes, const std::string& marker, const std::string& replacement)
{
    const auto at = bytes.find (marker);
    EXPECT_NE (at, std::string::npos) << marker;
    // As with `replaced`, a missing marker records a failure and leaves the bytes unchanged. Here
    // everything stays in `std::string`, so NULs in the replacement survive.
    return at == std::string::npos ? bytes : bytes.replace (at, marker.size(), replacement);
}

// item, repeated with commas to about a mebibyte.
std::string mebibyteOf (const std::string& item)
{
    std::string text;
    // Stops once the text reaches 1,000,000 bytes. With "{}", each pass adds 3 bytes, so it stops
    // after 333,334 items at 1,000,002 bytes.
    while (text.size() < 1000000)
        text += item + ",";
    // One last item without a trailing comma keeps the list well formed inside brackets. The "{}"
    // example ends at 333,335 items and 1,000,004 bytes.
    return text + item;
}
} // namespace

// A NUL byte is not JSON: it ends nothing, in the outer reply or in the payload.
TEST (UpdateManifest, ANulByteIsRefusedWhereverItStands)
{
    const auto list = signList (payload(), publisher()).toStdString();
    const auto good = payload().toStdString();
    // A `std::string` holding one NUL. A `"\0"` literal would add nothing when concatenated,
    // because it reads as an empty C string.
    const std::string nul (1, '\0');
    const auto notAList = "not a Kel Samples update manifest", schema = "unknown update list schema";

    struct Case
    {
        const char* what;
        std::string reply;
        int code;
        const char* message;
    };
    // A NUL in the envelope gives code 1, and a NUL in a correctly signed payload gives code 4.
    // The two code-0 controls show that the list and `signBytes` are valid without the NUL.
    const std::vector<Case> cases {
        { "the list read whole", list, 0, "" },
        { "a NUL after the list, then brackets", list + nul + std::string (1000, '['), 1, notAList },
        { "a NUL after the list", list + nul, 1, notAList },
        { "a NUL between the outer members", withBytes (list, "\"payload\"", nul + "\"payload\""), 1, notAList },
        { "a NUL in the format tag", withBytes (list, "manifest/1\"", "manifest/1" + nul + "\""), 1, notAList },
        { "a NUL after the payload, then brackets", signBytes (good + nul + std::string (1000, '[')), 4, schema },
        { "a NUL inside the payload's whitespace", signBytes (withBytes (good, ",", "," + nul)), 4, schema },
        { "the payload signed as bytes", signBytes (good), 0, "" },
    };

    for (const auto& c : cases)
    {
        // Read through the byte overload, since the text overload would not carry NULs.
        const auto result = readBytes (c.reply);
        EXPECT_EQ (result.error, c.code) << c.what;
        EXPECT_EQ (result.message, c.message) << c.what;
    }
}

// Every shape of a reply up to the fetch limit reads to its verdict; the benchmark
// (BM_ReadUpdateList) times the same shapes. Objects of many members also keep a key
// given twice at its first place with its last value.
TEST (UpdateManifest, RepliesOfEveryShapeUpToTheLimitReadToTheirVerdict)
{
    const auto notAList = "not a Kel Samples update manifest";
    const auto list = signList (payload(), publisher()).toStdString();
    // Drops the list's leading brace and puts an extra outer member in its place, leaving the
    // signed envelope otherwise untouched.
    const auto besideOuter = [&] (const std::string& value) { return "{\"x\":" + value + "," + list.substr (1); };

    // Product "A" appears first with an empty name, then 20,000 valid products, then "A" again
    // with an http page. The expected page error shows that the last value is the one checked.
    std::string manyProducts = R"({"schema": 1, "allowed_hosts": ["a.example"], "products": {"A": {"name": "", "version": "1"},)";
    for (int i = 0; i < 20000; ++i)
        manyProducts += "\"p" + std::to_string (i) + R"(": {"name": "p", "version": "1", "platforms": {}},)";
    manyProducts += R"("A": {"name": "a", "version": "1", "page": "http://a.example/"}}})";

    // 60,000 members `"k<i>":0`, left open with a trailing comma, so each use appends its
    // remaining members and the closing brace.
    std::string manyKeys = "{";
    for (int i = 0; i < 60000; ++i)
        manyKeys += "\"k" + std::to_string (i) + "\":0,";

    // Keys that all share one hash (the benchmark reads as many as a reply holds, about
    // 37,000), in a product, and in one whose name is given twice.
    const auto colliding = updatetest::collidingKeys (8000);
    auto sharedHash = updatetest::productWithKeys (colliding);
    // Inserts `,"name":""` three bytes before the end. The unmodified product reads with code 0,
    // while this one fails with "no name or version", so the later empty name is the one that
    // counts.
    sharedHash.replace (sharedHash.size() - 3, 0, R"(,"name":"")");

    struct Case
    {
        const char* what;
        std::string reply;
        int code;
        std::string message;
    };
    // The code-0 cases beside a valid list show that extra unsigned outer members, however large,
    // do not stop a valid list from being read.
    const std::vector<Case> cases {
        { "empty objects", "[" + mebibyteOf ("{}") + "]", 1, notAList },
        { "empty arrays", "[" + mebibyteOf ("[]") + "]", 1, notAList },
        { "small objects", "[" + mebibyteOf (R"({"a":1,"b":"x"})") + "]", 1, notAList },
        { "16-deep arrays", "[" + mebibyteOf (std::string (15, '[') + std::string (15, ']')) + "]", 1, notAList },
        { "many keys", manyKeys + "\"format\":1}", 1, notAList },
        { "empty objects beside a valid list", besideOuter ("[" + mebibyteOf ("{}") + "]"), 0, "" },
        { "many keys beside a valid list", manyKeys + list.substr (1), 0, "" },
        { "many signed keys", signBytes (manyKeys + R"("schema": 1, "allowed_hosts": ["a.example"], "products": {}})"), 0, "" },
        { "many signed products, one given twice", signBytes (manyProducts), 4, "A: the page is not https" },
        { "signed keys that share one hash", signBytes (updatetest::productWithKeys (colliding)), 0, "" },
        { "signed keys that share one hash, the name given twice", signBytes (sharedHash), 4, "KirvaneEffect-kels: no name or version" },
        { "many signed hosts and installers", signBytes (updatetest::manyHostsAndInstallers (786000)), 0, "" },
    };

#if defined(__GLIBCXX__)
    // The shape is what it claims for the standard library at hand.
    if constexpr (sizeof (size_t) == 8)
    {
        // Only checked for libstdc++ on 64-bit, the setting that `collidingKeys` is checked
        // against here.
        const std::hash<std::string> hash;
        EXPECT_TRUE (std::all_of (colliding.begin(), colliding.end(), [&] (const auto& k) { return hash (k) == hash (colliding[0]); }));
    }
#endif

    for (const auto& c : cases)
    {
        const auto result = readBytes (c.reply);
        EXPECT_EQ (result.error, c.code) << c.what;
        // Wrapped in `juce::String` because the expected message is held as `std::string`.
        EXPECT_EQ (result.message, juce::String (c.message)) << c.what;
    }
}

TEST (UpdateManifest, ACancelledReadStopsAndSaysSo)
{
    // Set before the call, so the read is cancelled from the start.
    const std::atomic<bool> cancelled { true };
    const std::vector<std::string> replies { signList (payload(), publisher()).toStdString(), "[" + mebibyteOf ("{}") + "]" };

    for (const auto& reply : replies)
    {
        // Both the valid list and the large non-list report `cancelled` rather than their own
        // verdict, so the flag wins over the outcome of parsing.
        const auto result = readBytes (reply, &cancelled);
        EXPECT_EQ (result.error, UpdateChecker::ManifestResult::cancelled);
        EXPECT_EQ (result.message, "cancelled");
        EXPECT_TRUE (result.manifest.products.empty() && result.manifest.allowedHosts.isEmpty());
    }
}

// A cancel once the payload has been read stops the checks that follow: they too take
// time in proportion to the payload.
TEST (UpdateManifest, ACancelAfterReadingStopsTheChecks)
{
    // A small list and one with 100,000 hosts and installers, where the checks after reading take
    // noticeable work.
    const std::vector<std::string> replies { signList (payload(), publisher()).toStdString(),
                                             signBytes (updatetest::manyHostsAndInstallers (100000)) };

    for (const auto& reply : replies)
    {
        // A fresh flag for each reply, since the callback sets it.
        std::atomic<bool> cancelled { false };
        // First confirms that the reply reads with code 0 when not cancelled, so the later result
        // can only come from the cancel.
        ASSERT_EQ (parseManifest (reply.data(), reply.size(), publisher().publicKey, &cancelled).error, 0);

        auto wasRead = false;
        // The callback runs once the payload has been read, and it sets the flag there. A
        // `cancelled` result then shows that the checks after reading look at the flag.
        const auto result = parseManifest (reply.data(), reply.size(), publisher().publicKey, &cancelled, [&] {
            wasRead = true;
            cancelled = true;
        });
        EXPECT_TRUE (wasRead);
        EXPECT_EQ (result.error, UpdateChecker::ManifestResult::cancelled);
        EXPECT_EQ (result.message, "cancelled");
        EXPECT_TRUE (result.manifest.products.empty() && result.manifest.allowedHosts.isEmpty());
    }
}

// No bytes at all, as a server may answer: no list, refused before anything reads it
// (an empty body has no buffer either).
TEST (UpdateManifest, AnEmptyReplyIsNotAList)
{
    // Three routes to a reply of no bytes: a default `MemoryBlock`, a zero-length string, and an
    // empty `juce::String`. Each must give code 1.
    const juce::MemoryBlock nothing;
    const std::string empty;

    for (const auto& result : { parseManifest (nothing.getData(), nothing.getSize(), publisher().publicKey, nullptr),
                                parseManifest (empty.data(), 0, publisher().publicKey, nullptr), read ({}) })
    {
        EXPECT_EQ (result.error, 1);
        EXPECT_EQ (result.message, "not a Kel Samples update manifest");
    }
}

TEST (UpdateManifest, ThisBuildsKeyTrustsNoOtherKey)
{
    // 32 bytes, the size of an Ed25519 public key in libsodium.
    juce::uint8 buildKey[32];
    writeUpdatePublicKey (buildKey);
    // The list is signed with the test key pair, so the key written by `writeUpdatePublicKey` must
    // refuse it with code 3.
    const auto result = parseManifest (signList (payload(), publisher()), buildKey);
    EXPECT_EQ (result.error, 3);
    EXPECT_EQ (result.message, "the update list's signature does not verify");
}

TEST (UpdateManifest, PickUpdateDecidesByVersionPlatformAndSystem)
{
    // The unedited list: version 1.1.0 with one linux-x64 installer that needs min_os 5.10.
    const auto manifest = read (signList (payload(), publisher())).manifest;
    using Kind = UpdateChecker::CheckResult::Kind;

    struct Case
    {
        const char* what;
        juce::String product;
        std::vector<int> current;
        juce::String platform;
        std::optional<std::vector<int>> os;
        Kind kind;
    };
    // {1, 1} equals 1.1.0, because missing parts count as zero, so it is up to date. An os of {5,
    // 9} is below 5.10 because parts compare as numbers (9 < 10). No known os is treated as
    // enough.
    const std::vector<Case> cases {
        { "not listed", "OtherEffect", { 1, 0, 0 }, "linux-x64", std::nullopt, Kind::notListed },
        { "same version", "KirvaneEffect-kels", { 1, 1 }, "linux-x64", std::nullopt, Kind::upToDate },
        { "newer running", "KirvaneEffect-kels", { 2 }, "linux-x64", std::nullopt, Kind::upToDate },
        { "no installer", "KirvaneEffect-kels", { 1, 0, 0 }, "win-x64", std::nullopt, Kind::noInstaller },
        { "old system", "KirvaneEffect-kels", { 1, 0, 0 }, "linux-x64", std::vector<int> { 5, 9 }, Kind::needsNewerOs },
        { "system unknown", "KirvaneEffect-kels", { 1, 0, 0 }, "linux-x64", std::nullopt, Kind::available },
        { "system enough", "KirvaneEffect-kels", { 1, 0, 0 }, "linux-x64", std::vector<int> { 5, 10 }, Kind::available },
    };

    for (const auto& c : cases)
    {
        const auto result = pickUpdate (manifest, c.product, c.current, c.platform, c.os);
        EXPECT_EQ (result.kind, c.kind) << c.what;
        EXPECT_EQ (result.currentVersion, c.current) << c.what;
        // A product is filled in only when the name is listed.
        EXPECT_EQ (result.product.name.isEmpty(), c.kind == Kind::notListed) << c.what;
        // An installer url comes back only for `available` and `needsNewerOs`. `upToDate` and
        // `noInstaller` carry none.
        EXPECT_EQ (result.platform.url.isNotEmpty(), c.kind == Kind::available || c.kind == Kind::needsNewerOs) << c.what;
    }
}

TEST (UpdateVersions, ParseCompareAndPrint)
{
    // Surrounding spaces and one leading v or V are allowed, and leading zeros drop, so "01.002"
    // is {1, 2}. Four parts pass and five do not. 999999 passes and 1234567 does not. Empty parts,
    // a bare "v" and inner spaces are refused.
    const std::vector<std::pair<juce::String, std::optional<std::vector<int>>>> cases {
        { " v1.2.3 ", std::vector<int> { 1, 2, 3 } },
        { "V7", std::vector<int> { 7 } },
        { "01.002", std::vector<int> { 1, 2 } },
        { "1.2.3.4", std::vector<int> { 1, 2, 3, 4 } },
        { "999999", std::vector<int> { 999999 } },
        { "1.2.3.4.5", std::nullopt },
        { "1.2-beta", std::nullopt },
        { "1234567", std::nullopt },
        { "vv1", std::nullopt },
        { "", std::nullopt },
        { ".1", std::nullopt },
        { "1.", std::nullopt },
        { "1..2", std::nullopt },
        { "v", std::nullopt },
        { "1 .2", std::nullopt },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (parseVersion (text), expected) << text;

    // Missing parts count as zero, and parts compare numerically. In the third line, 10 beats 9
    // even though "9.9" follows.
    EXPECT_EQ (compareVersions ({ 1, 2 }, { 1, 2, 0 }), 0);
    EXPECT_EQ (compareVersions ({ 1, 2 }, { 1, 2, 1 }), -1);
    EXPECT_EQ (compareVersions ({ 1, 10 }, { 1, 9, 9 }), 1);
    // Printing keeps every part, trailing zeros included.
    EXPECT_EQ (versionToString ({ 1, 2, 0 }), "1.2.0");
}

TEST (UpdateUrlPolicy, OnlyHttpsOnAnAllowedHostAndPort443)
{
    // The host matches case-insensitively against the list, but the scheme must be lower-case
    // "https". A port is allowed only as 443. A user part, spaces, a newline, percent-escapes in
    // the host and a backslash are each refused. So is a host that merely begins with an allowed
    // one.
    const juce::StringArray hosts { "dl.kel.example" };
    const std::vector<std::pair<juce::String, bool>> cases {
        { "https://dl.kel.example/a.run", true },
        { "https://dl.kel.example:443/a.run", true },
        { "https://DL.Kel.Example/a.run", true },
        { "https://dl.kel.example?x=1", true },
        { "https://dl.kel.example:444/a.run", false },
        { "https://dl.kel.example:/a.run", false },
        { "https://dl.kel.example:44a/a.run", false },
        { "https://user@dl.kel.example/a.run", false },
        { "https://dl.kel.example/a b.run", false },
        { "https://dl.kel.example/a.run\n", false },
        { "https://dl%2ekel.example/a.run", false },
        { "https://dl.kel.example\\@evil.example/", false },
        { "http://dl.kel.example/a.run", false },
        { "HTTPS://dl.kel.example/a.run", false },
        { "https://evil.example/a.run", false },
        { "https://dl.kel.example.evil.example/a.run", false },
        { "https:///a.run", false },
        { "https://:443/a.run", false },
    };

    for (const auto& [url, allowed] : cases)
        EXPECT_EQ (isAllowedUrl (url, hosts), allowed) << url;
}

// Under a UTF-8 locale the C library maps some non-ASCII letters onto ASCII ones
// (U+0130 to i, the Kelvin sign to k); a host with any of them is never allowed.
TEST (UpdateUrlPolicy, NonAsciiHostsAreRefusedInAnyLocale)
{
    // Where the C library has no UTF-8 locale the cases still hold in the one it has.
    const std::string previous = std::setlocale (LC_ALL, nullptr);
    // Tries each locale name in turn and keeps the first that the C library accepts. If none is
    // accepted, the locale saved above stays in force.
    for (const auto* name : { "C.UTF-8", ".UTF8", "en_US.UTF-8" })
        if (std::setlocale (LC_ALL, name) != nullptr)
            break;

    const juce::StringArray hosts { "mirror.kel-samples.example", "dl.kel.example" };
    // Each non-ASCII URL differs from an allowed host by a single non-ASCII letter. Each must be
    // refused, while the ASCII forms in any letter case pass.
    const std::vector<std::pair<juce::String, bool>> cases {
        { "https://mirror.kel-samples.example/k.run", true },
        { "https://MIRROR.Kel-Samples.example/k.run", true },
        { juce::String::fromUTF8 ("https://m\xc4\xb0rror.kel-samples.example/k.run"), false },
        { juce::String::fromUTF8 ("https://dl.\xe2\x84\xaa"
                                  "el.example/k.run"),
          false },
        { juce::String::fromUTF8 ("https://dl.kel.exampl\xc3\xa9/k.run"), false },
        { juce::String::fromUTF8 ("https://dl.\xef\xbd\x8b"
                                  "el.example/k.run"),
          false },
    };

    for (const auto& [url, allowed] : cases)
        EXPECT_EQ (isAllowedUrl (url, hosts), allowed) << url;

    // Nor does a list name such a host.
    const auto list = signList (payload ([] (juce::DynamicObject& b, juce::DynamicObject&, juce::DynamicObject&) {
                                    // The only allowed host contains a non-ASCII letter, so the
                                    // list keeps no hosts and is refused.
                                    b.setProperty ("allowed_hosts", juce::Array<juce::var> { juce::String::fromUTF8 ("dl.\xe2\x84\xaa"
                                                                                                                     "el.example") });
                                }),
                                publisher());
    EXPECT_EQ (read (list).message, "the update list names no download hosts");

    // `setlocale` is process-wide, so the earlier locale is put back for later tests. It was
    // copied into a `std::string` because a later `setlocale` call may overwrite the text that the
    // returned pointer points to.
    std::setlocale (LC_ALL, previous.c_str());
}

TEST (UpdateDownload, VerifyChecksSizeAndDigest)
{
    // `TemporaryFile` deletes its file when it goes out of scope.
    const juce::TemporaryFile temp;
    const juce::String content ("installer bytes");
    ASSERT_TRUE (temp.getFile().replaceWithText (content));
    const auto digest = updatetest::sha256Hex (juce::MemoryBlock (content.toRawUTF8(), content.getNumBytesAsUTF8()));

    // The size and digest are taken from the same bytes that were written to the file.
    UpdateChecker::Platform platform { "https://x", (juce::int64) content.getNumBytesAsUTF8(), digest, {} };
    EXPECT_TRUE (verifyDownload (temp.getFile(), platform));

    auto upper = platform;
    upper.sha256 = digest.toUpperCase();
    // `verifyDownload` accepts the digest in upper case too, unlike the list reader, which
    // requires lower case.
    EXPECT_TRUE (verifyDownload (temp.getFile(), upper));

    auto longer = platform;
    // A size one byte over the file's fails the check even when the digest matches.
    longer.size += 1;
    EXPECT_FALSE (verifyDownload (temp.getFile(), longer));

    auto otherDigest = platform;
    otherDigest.sha256 = juce::String::repeatedString ("0", 64);
    EXPECT_FALSE (verifyDownload (temp.getFile(), otherDigest));

    // A file that does not exist yields `false`.
    EXPECT_FALSE (verifyDownload (temp.getFile().getSiblingFile ("missing"), platform));
}

TEST (UpdateDownload, FolderAndInstallerNames)
{
    // Makes a new folder under `downloadRoot()`, named with the prefix, a dash and a lower-case
    // hex suffix. A second call gives a different folder.
    const auto folder = makeDownloadFolder ("KirvaneEffect-test");
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (folder.getParentDirectory(), downloadRoot());
    EXPECT_TRUE (downloadRoot().getFileName().startsWith ("Kel Samples Updates"));
    EXPECT_TRUE (folder.getFileName().startsWith ("KirvaneEffect-test-"));
    EXPECT_TRUE (folder.getFileName().fromFirstOccurrenceOf ("KirvaneEffect-test-", false, false).containsOnly ("0123456789abcdef"));
    EXPECT_NE (makeDownloadFolder ("KirvaneEffect-test"), folder);
    // Deletes every folder with this prefix, including folders left behind by earlier runs.
    for (const auto& f : folder.getParentDirectory().findChildFiles (juce::File::findDirectories, false, "KirvaneEffect-test-*"))
        f.deleteRecursively();
}

#if JUCE_LINUX
namespace
{
// Makes every flock of this process fail with ENOLCK from here on, as on a file system
// that keeps no locks: a seccomp filter answers the call in place of the kernel.
bool failEveryLock()
{
    // A classic BPF program that loads the syscall number. For `flock`, it falls through to return
    // the error `ENOLCK`. For any other call, it skips one instruction and allows the call.
    sock_filter filter[] = {
        BPF_STMT (BPF_LD | BPF_W | BPF_ABS, offsetof (seccomp_data, nr)),
        BPF_JUMP (BPF_JMP | BPF_JEQ | BPF_K, __NR_flock, 0, 1),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOLCK),
        BPF_STMT (BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    // The program length is the number of instructions in the array, 4.
    sock_fprog program { (unsigned short) (sizeof (filter) / sizeof (filter[0])), filter };
    // The kernel only lets an unprivileged process install a seccomp filter after `no_new_privs`
    // is set. `&&` ensures the filter is only tried after that succeeds, and `false` comes back if
    // either call fails.
    return ::prctl (PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl (PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}
} // namespace

// The filter lasts as long as its process: the test runs in a child of its own.
class DownloadFolderInChild : public ::testing::Test
{
protected:
    // The "threadsafe" style re-runs the test binary for the death-test child rather than forking
    // in place. The filter then lives only in that child.
    void SetUp() override
    {
        // Saved so that `TearDown` can restore it, leaving later death tests in their usual style.
        previousStyle = GTEST_FLAG_GET (death_test_style);
        GTEST_FLAG_SET (death_test_style, "threadsafe");
    }
    void TearDown() override { GTEST_FLAG_SET (death_test_style, previousStyle); }

private:
    std::string previousStyle;
};

// Only a lock that would block is another instance's hold. Any other failure fails the
// new download with its reason, leaves no folder behind and deletes no earlier one that
// could not be held.
TEST_F (DownloadFolderInChild, ALockThatFailsForAnotherReasonFailsWithIt)
{
    // The statement runs in the child, and the parent requires exit code 0. The empty pattern
    // matches any stderr output, so the lines printed below only help explain a failure.
    EXPECT_EXIT (
        {
            const auto root = downloadRoot();
            const auto folders = [&] { return root.findChildFiles (juce::File::findDirectories, false, "KirvaneEffect-locks-*"); };

            for (const auto& f : folders())
                f.deleteRecursively();

            if (! failEveryLock())
            {
                // Exiting with 2 fails the test with this message, distinct from code 1 for a
                // wrong result.
                std::cerr << "seccomp filters are not available here" << std::endl;
                std::exit (2);
            }

            auto fine = true;

            for (const auto earlier : { false, true })
            {
                // The second pass adds an earlier folder that must survive the failed attempt. If
                // creating it fails, `fine` becomes false.
                if (earlier)
                    fine = root.getChildFile ("KirvaneEffect-locks-earlier").createDirectory().wasOk() && fine;

                juce::String error;
                // With every lock failing, `make` must return `nullptr` and describe why in
                // `error`.
                const auto made = DownloadFolder::make ("KirvaneEffect-locks", error);
                // Listed after each attempt, to count what the attempt left behind.
                const auto left = folders();
                std::cerr << (earlier ? "with" : "without") << " an earlier folder: \"" << error << "\", "
                          << left.size() << " folders left" << std::endl;
                // The error must name the new folder's path under the root and end with the
                // system's text for `ENOLCK`. No folder may be left without an earlier one, and
                // exactly one, the earlier folder, with it.
                fine = fine && made == nullptr && error.startsWith ("could not lock " + root.getFullPathName() + "/KirvaneEffect-locks-")
                       && error.endsWith (" (No locks available)") && left.size() == (earlier ? 1 : 0);
            }

            for (const auto& f : folders())
                f.deleteRecursively();

            std::exit (fine ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}
#endif
