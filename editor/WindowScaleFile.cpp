#include "editor/WindowScaleFile.h"

#include "processor/NumberReaders.h"
#include "processor/UserPresets.h"

#include <cmath>
#include <limits>

namespace
{
constexpr const char* scaleKey = "windowScale";

// The file's document, or nullptr when it is missing or anything in it is refused.
std::unique_ptr<juce::XmlElement> readSettings (const juce::File& settings)
{
    const auto size = settings.getSize();
    if (! settings.existsAsFile() || size <= 0 || size > krvn::presetfile::maxBytes)
        return nullptr;

    juce::String text;
    if (! krvn::readCappedText (settings, text))
        return nullptr;

    auto xml = krvn::parseFileXml (text);
    if (xml == nullptr || ! xml->hasTagName ("PROPERTIES"))
        return nullptr;
    return xml;
}
} // namespace

float readStoredWindowScale (const juce::File& settings)
{
    const auto xml = readSettings (settings);
    if (xml == nullptr)
        return 1.0f;

    // As JUCE's reader has it, the last value of the name wins.
    const juce::XmlElement* stored = nullptr;
    for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == scaleKey)
            stored = value;
    if (stored == nullptr)
        return 1.0f;

    // The scale is kept in single precision. A text that is not a number as a whole (JUCE
    // would read "0x2" or "garbage" as 0, so the smallest window), or one beyond what
    // single precision holds (infinite, or a tiny value gone to 0), is no stored size.
    const auto v = krvn::wholeNumberFromText (stored->getStringAttribute ("val"));
    if (! v || ! std::isfinite (*v) || std::abs (*v) > (double) std::numeric_limits<float>::max()
        || (*v != 0.0 && (float) *v == 0.0f))
        return 1.0f;
    return juce::jlimit (vesk::windowscale::minScale, vesk::windowscale::maxScale, (float) *v);
}

bool storeWindowScale (const juce::File& settings, float scale)
{
    auto xml = readSettings (settings);
    if (xml == nullptr)
        xml = std::make_unique<juce::XmlElement> ("PROPERTIES");

    juce::XmlElement* stored = nullptr;
    for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == scaleKey)
            stored = value;
    if (stored == nullptr)
    {
        stored = xml->createNewChildElement ("VALUE");
        stored->setAttribute ("name", scaleKey);
    }
    stored->deleteAllChildElements();
    stored->setAttribute ("val", juce::String (juce::jlimit (vesk::windowscale::minScale, vesk::windowscale::maxScale, scale), 4));

    const auto folder = settings.getParentDirectory();
    if (! folder.isDirectory() && ! folder.createDirectory())
        return false;
    return krvn::writeXmlSafely (*xml, settings).ok();
}
