#include "processor/UserPresets.h"

#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"
#include "processor/NumberReaders.h"
#include "processor/UntrustedXml.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace
{
constexpr const char* productId = "KirvaneEffect";
constexpr const char* productName = "Tavelorn Kirvane";
constexpr const char* midiMappingsTag = "MIDI_MAPPINGS";
constexpr float changeThreshold = 1.0e-7f;

juce::String quotedName (const juce::File& file)
{
    return "\"" + readableFileName (file) + "\"";
}

// Names taken from a file end up in an alert box; keep a hostile one readable.
juce::String shortened (const juce::String& text)
{
    constexpr int maxLength = 64;
    if (text.length() <= maxLength)
        return text;
    return text.substring (0, maxLength).trimEnd() + juce::String::fromUTF8 ("\xe2\x80\xa6");
}

bool isPlausibleNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    return trimmed.isNotEmpty() && trimmed.containsOnly ("0123456789.-+eE");
}

bool hasPlausibleParam (const juce::XmlElement& root)
{
    for (auto* param : root.getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id").isNotEmpty() && param->hasAttribute ("value")
            && isPlausibleNumber (param->getStringAttribute ("value")))
            return true;
    return false;
}

std::string trimmedEnd (std::string text)
{
    while (! text.empty() && juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) (unsigned char) text.back()))
        text.pop_back();
    return text;
}

bool endsWith (const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare (text.size() - end.size(), end.size(), end) == 0;
}

bool endsAsParsed (const juce::String& text, const juce::XmlElement& root)
{
    // A hand-edited file may end in comments after the root, which the parser allows:
    // they are cut off first. A comment runs to the first "-->" after its "<!--", so the
    // last one starts at the first "<!--" after the "-->" before it.
    auto rest = trimmedEnd (text.toStdString());
    while (endsWith (rest, "-->"))
    {
        const auto previous = rest.size() >= 4 ? rest.rfind ("-->", rest.size() - 4) : std::string::npos;
        const auto opener = rest.find ("<!--", previous == std::string::npos ? 0 : previous + 3);
        if (opener == std::string::npos || opener + 4 > rest.size() - 3)
            return false;
        rest = trimmedEnd (rest.substr (0, opener));
    }

    return endsWith (rest, ("</" + root.getTagName() + ">").toStdString())
           || (root.getFirstChildElement() == nullptr && endsWith (rest, "/>"));
}

PresetFileResult failure (const juce::File& file, const juce::String& text)
{
    return { false, quotedName (file) + text, file };
}

// Moves the finished temporary over the target in one step. JUCE's own move falls back
// to deleting the target and copying into it when the rename fails, which loses the old
// preset whenever the copy fails too; a rename within one folder needs no copy.
bool moveOver (const juce::File& temporary, const juce::File& target)
{
#if JUCE_WINDOWS
    return temporary.replaceFileIn (target); // ReplaceFile or MoveFile: neither copies
#else
    return std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
#endif
}
} // namespace

// Reads at most one byte more than a preset may hold, so a file that grows after
// its size was checked cannot make the read unbounded.
bool krvn::readCappedText (const juce::File& file, juce::String& text)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return true; // unreadable: an empty text, which fails to parse

    juce::MemoryBlock data;
    in.readIntoMemoryBlock (data, (ssize_t) krvn::presetfile::maxBytes + 1);
    if ((juce::int64) data.getSize() > krvn::presetfile::maxBytes)
        return false;

    // The decoder reads one character past the end in places (a file that is only a
    // byte-order mark, for one), so the data gets a terminator it does not count.
    const auto size = data.getSize();
    data.ensureSize (size + 1, true);
    text = juce::String::createStringFromData (data.getData(), (int) size);
    return true;
}

// A file comes from anywhere, so its text is read as untrusted XML, within bounds. It
// may have been edited by hand, so comments and text are let through. Its size was checked before it was decoded; UTF-16 text grows by at most
// half as UTF-8.
std::unique_ptr<juce::XmlElement> krvn::parseFileXml (const juce::String& text)
{
    krvn::XmlLimits limits;
    limits.maxBytes = (size_t) krvn::presetfile::maxBytes * 3 / 2;
    limits.allowCommentsAndText = true;
    return krvn::parseUntrustedXml (text.toRawUTF8(), text.getNumBytesAsUTF8(), limits);
}

// Writes through a temporary file beside the target, moved over the target only once
// every byte is on disk, so a failed save never leaves a half-written preset in place of
// a good one. The temporary name starts with no character a platform reads specially
// (a leading "~" names a user's home on Linux), does not end in the preset extension,
// so one left behind by a crash is never offered as a preset, and is short, so a target
// name near the file system's length limit still gets one.
bool krvn::writeXmlSafely (const juce::XmlElement& xml, const juce::File& target)
{
    // A folder in the target's place is never replaced: Windows' ReplaceFile
    // under wine would move it aside instead of failing.
    if (target.isDirectory())
        return false;

    juce::MemoryOutputStream text;
    xml.writeTo (text, {});
    const auto size = text.getDataSize();

    const auto temporary = target.getParentDirectory().getNonexistentChildFile (
        "kirvane-" + juce::String::toHexString (juce::Random().nextInt()).paddedLeft ('0', 8), ".tmp", false);
    if (temporary.getParentDirectory() != target.getParentDirectory())
        return false;
    const juce::TemporaryFile guard (target, temporary); // deletes the temporary on every path

    {
        // Unbuffered, so the one write reports a short count (a full disk, a size
        // limit) instead of leaving it to a flush that cannot.
        juce::FileOutputStream out (temporary, 0);
        if (! out.openedOk() || ! out.write (text.getData(), size))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }

    if (temporary.getSize() != (juce::int64) size)
        return false;

    return moveOver (temporary, target);
}

juce::File userPresetFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile ("Kel Samples")
        .getChildFile (productId)
        .getChildFile ("Presets");
}

juce::File createUserPresetFolder()
{
    auto folder = userPresetFolder();
    if (! folder.isDirectory())
        (void) folder.createDirectory();
    return folder;
}

juce::String readableFileName (const juce::File& file)
{
    // JUCE keeps a name's bytes as the file system gave them, but reads a byte that is
    // not UTF-8 together with the bytes after it (the extension's dot among them).
    const auto name = file.getFileName();
    const char* raw = name.toRawUTF8();
    const auto size = (int) std::strlen (raw);
    if (juce::CharPointer_UTF8::isValidString (raw, size))
        return name;

    juce::String readable;
    for (int i = 0; i < size;)
    {
        const auto lead = (unsigned char) raw[i];
        const int length = lead < 0x80 ? 1 : lead >= 0xc2 && lead <= 0xdf ? 2
                                         : lead >= 0xe0 && lead <= 0xef   ? 3
                                         : lead >= 0xf0 && lead <= 0xf4   ? 4
                                                                          : 0;
        if (length > 0 && i + length <= size && juce::CharPointer_UTF8::isValidString (raw + i, length))
        {
            readable += juce::String::fromUTF8 (raw + i, length);
            i += length;
        }
        else
        {
            readable += juce::String::charToString ((juce::juce_wchar) lead);
            ++i;
        }
    }
    return readable;
}

juce::String presetNameOfFile (const juce::File& file)
{
    const auto name = readableFileName (file);
    return name.containsChar ('.') ? name.upToLastOccurrenceOf (".", false, false) : name;
}

juce::String presetNameFromTitle (const juce::String& title)
{
    const auto shortName = title.fromLastOccurrenceOf (" / ", false, false).trim();
    const auto legal = juce::File::createLegalFileName (shortName);
    return legal.isEmpty() ? juce::String ("My preset") : legal;
}

juce::File userPresetFileFor (const juce::File& chosen)
{
    if (chosen.getFullPathName().isEmpty())
        return {};

    const auto extension = chosen.getFileExtension();
    if (extension.equalsIgnoreCase (krvn::presetfile::extension))
        return chosen;

    const bool plainExtension = extension.length() >= 2 && extension.length() <= 16
                                && extension.substring (1).containsOnly (
                                    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");

    const auto base = plainExtension ? chosen.getFileNameWithoutExtension() : chosen.getFileName();
    return chosen.getSiblingFile (base + krvn::presetfile::extension);
}

PresetFileResult saveUserPreset (KRVNProcessor& processor, const juce::File& chosen)
{
    const auto target = userPresetFileFor (chosen);
    if (target.getFullPathName().isEmpty())
        return { false, "No file was chosen.", {} };

    auto xml = processor.createPresetXml();
    if (xml == nullptr)
        return { false, "The settings could not be read.", target };

    const auto name = target.getFileNameWithoutExtension();
    xml->setAttribute ("product", productId);
    xml->setAttribute ("productName", productName);
    xml->setAttribute ("presetFormat", 1);
    xml->setAttribute ("presetName", name);

    const auto folder = target.getParentDirectory();
    if (! folder.isDirectory() && ! folder.createDirectory())
        return { false, "The folder " + folder.getFullPathName() + " could not be created.", target };

    if (! krvn::writeXmlSafely (*xml, target))
        return { false,
                 "The preset could not be written to " + target.getFullPathName()
                     + ". Check that the folder is not read-only.",
                 target };

    processor.setUserPresetName (name);
    return { true, {}, target };
}

PresetFileResult readUserPresetFile (const juce::File& file, std::unique_ptr<juce::XmlElement>* xmlOut)
{
    if (! readableFileName (file).endsWithIgnoreCase (krvn::presetfile::extension))
        return failure (file, juce::String (" is not a ") + productName + " preset. " + productName
                                  + " presets end in " + krvn::presetfile::extension + ".");

    if (! file.existsAsFile())
        return failure (file, " could not be found.");

    const auto size = file.getSize();
    if (size <= 0)
        return failure (file, " is empty, so it was not loaded.");
    const juce::String tooLarge (" is too large to be a preset, so it was not loaded.");
    if (size > krvn::presetfile::maxBytes)
        return failure (file, tooLarge);

    juce::String text;
    if (! krvn::readCappedText (file, text))
        return failure (file, tooLarge);

    const juce::String damaged (" is damaged or incomplete, so it was not loaded.");
    auto xml = krvn::parseFileXml (text);
    if (xml == nullptr || ! endsAsParsed (text, *xml))
        return failure (file, damaged);

    const auto product = xml->getStringAttribute ("product");
    if (! xml->hasTagName (productId) || ! (product.isEmpty() || product == productId))
    {
        const auto named = xml->hasAttribute ("productName") ? xml->getStringAttribute ("productName") : product;
        if (named.isNotEmpty())
            return failure (file, " is a preset for " + shortened (named) + ", so it was not loaded.");
        return failure (file, juce::String (" is not a ") + productName + " preset, so it was not loaded.");
    }

    if (! hasPlausibleParam (*xml))
        return failure (file, juce::String (" has no ") + productName + " settings in it, so it was not loaded.");

    if (xmlOut != nullptr)
        *xmlOut = std::move (xml);
    return { true, {}, file };
}

PresetFileResult loadUserPreset (KRVNProcessor& processor, const juce::File& file)
{
    std::unique_ptr<juce::XmlElement> xml;
    auto result = readUserPresetFile (file, &xml);
    if (! result.ok)
        return result;

    if (! processor.applyUserPreset (*xml, presetNameOfFile (file)))
        return failure (file, juce::String (" is not a ") + productName + " preset, so it was not loaded.");

    return result;
}

std::unique_ptr<juce::XmlElement> KRVNProcessor::createPresetXml()
{
    const juce::ScopedLock operation (stateLock); // never half a host's restore
    auto state = apvts.copyState();
    state.setProperty (programProperty, (int) currentProgram, nullptr);
    state.removeChild (state.getChildWithName (midiMappingsTag), nullptr);

    // The parameter tree keeps its "PARAM" children in an order of its own; a preset
    // file lists them in parameter order.
    int position = 0;
    for (auto* parameter : getParameters())
    {
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
        {
            const auto child = state.getChildWithProperty ("id", withId->paramID);
            if (child.isValid())
                state.moveChild (state.indexOf (child), position++, nullptr);
        }
    }

    return state.createXml();
}

bool KRVNProcessor::applyUserPreset (const juce::XmlElement& xml, const juce::String& name)
{
    // The tag is checked against the constant, not apvts.state, which a host's restore
    // on another thread may be replacing right now.
    if (! xml.hasTagName (productId))
        return false;

    const auto tree = juce::ValueTree::fromXml (xml);
    const int program = krvn::intFromVar (tree.getProperty (programProperty), 0);

    {
        // A host's save or restore on another thread sees the preset either before or
        // after, never half applied.
        const juce::ScopedLock operation (stateLock);

        undoHistory.pushUndoStep();
        const krvn::UndoHistory::ScopedSuppress suppress (undoHistory);

        for (auto* parameter : getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            if (ranged == nullptr || ranged->paramID == krvn::ids::bypass)
                continue;

            float target = ranged->getDefaultValue();
            const auto child = tree.getChildWithProperty ("id", ranged->paramID);
            if (child.isValid() && child.hasProperty ("value"))
            {
                // A value that is not a finite number counts as missing.
                const auto plain = krvn::numberFromVar (child.getProperty ("value"), std::numeric_limits<double>::quiet_NaN());
                if (std::isfinite (plain))
                {
                    // Clamped while still a double: a huge value does not fit a float.
                    const auto& range = ranged->getNormalisableRange();
                    target = ranged->convertTo0to1 ((float) juce::jlimit ((double) range.start, (double) range.end, plain));
                }
            }

            if (std::abs (ranged->getValue() - target) > changeThreshold)
            {
                ranged->beginChangeGesture();
                ranged->setValueNotifyingHost (target);
                ranged->endChangeGesture();
            }
        }

        setCurrentPreset ((unsigned) program < (unsigned) getNumPrograms() ? program : 0, name);
    }

    updateHostDisplay (ChangeDetails().withProgramChanged (true));
    return true;
}
