#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace krvn
{
// Bounds for XML that comes from outside: a host's saved state or a file.
struct XmlLimits
{
    size_t maxBytes = 1048576; // our own documents are a few kilobytes
    int maxDepth = 16;         // ours nest four deep
    int maxNames = 8192;       // element and attribute names together; a state with every MIDI mapping holds about 4,200

    // What a file edited by hand may also hold: comments and processing instructions
    // before the root, comments after it, and text, comments and CDATA sections inside
    // elements. Our own documents hold none of them.
    bool allowCommentsAndText = false;
};

// Parses XML text from outside, but only when it is element markup that JUCE's
// recursive parser reads within the limits: valid UTF-8 without NUL, an optional
// "<?xml ...?>" declaration first, no DTD, only the predefined and numeric character
// references (to a character other than NUL), matching end tags, no element nested
// deeper than the limit and no more names than the limit (JUCE pools every name in a
// sorted array, quadratic in their number). Between elements only whitespace, unless
// the limits allow comments and text; a processing instruction inside an element is
// always refused (JUCE's parser loops forever on one followed by text).
// Anything else gives nullptr, so no input can exhaust the stack, expand entities,
// stall the parser or slip through a half-understood construct.
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const char* utf8, size_t numBytes, XmlLimits limits = {});

// Reads the plug-in's own wrapping of state XML (magic number, little-endian length,
// UTF-8 text, as AudioProcessor::copyXmlToBinary writes it) without trusting the
// length field, then parses the text with parseUntrustedXml.
std::unique_ptr<juce::XmlElement> xmlFromPluginBinary (const void* data, int sizeInBytes, XmlLimits limits = {});

// The leading integer of a value, read like String::getIntValue (leading spaces, an
// optional sign, digits) but saturated to the int range instead of wrapping. Text
// without digits, a NaN, and a missing or non-scalar value give the fallback.
int intFromVar (const juce::var& value, int fallback);

// The leading number of a value, read like String::getDoubleValue but without
// overflowing on long exponents. Text without a number, NaN and a missing or
// non-scalar value give the fallback; infinities are kept for the caller to clamp.
double numberFromVar (const juce::var& value, double fallback);
} // namespace krvn
