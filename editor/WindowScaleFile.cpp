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

    // As JUCE's reader has it: the last value of the name wins, and a text that is not
    // a number reads as 0.
    const juce::XmlElement* stored = nullptr;
    for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name") == scaleKey)
            stored = value;
    if (stored == nullptr)
        return 1.0f;

    // Read in single precision: a value beyond its range is infinite, so not finite.
    const auto v = krvn::numberFromVar (stored->getStringAttribute ("val"), 0.0);
    if (! std::isfinite (v) || std::abs (v) > (double) std::numeric_limits<float>::max())
        return 1.0f;
    return juce::jlimit (vesk::windowscale::minScale, vesk::windowscale::maxScale, (float) v);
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
    return krvn::writeXmlSafely (*xml, settings);
}
