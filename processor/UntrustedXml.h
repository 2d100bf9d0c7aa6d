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

// Parses XML text from outside with expat into JUCE's element tree, within the limits:
// UTF-8 whatever the declaration says, no DTD and so no entities of the document's own,
// element and attribute names of letters, digits and "_-:." only, no element nested
// deeper than the limit and no more names than the limit (JUCE pools every name in a
// sorted array, quadratic in their number). Between elements only whitespace, unless the
// limits allow comments and text; a processing instruction is taken only before the root
// and only where comments are allowed. Control characters written as references, as
// JUCE writes them, are read back although XML 1.0 has no place for them.
// Anything else gives nullptr.
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const char* utf8, size_t numBytes, XmlLimits limits = {});

// Reads the plug-in's own wrapping of state XML (magic number, little-endian length,
// UTF-8 text, as AudioProcessor::copyXmlToBinary writes it) without trusting the
// length field, then parses the text with parseUntrustedXml.
std::unique_ptr<juce::XmlElement> xmlFromPluginBinary (const void* data, int sizeInBytes, XmlLimits limits = {});
} // namespace krvn
