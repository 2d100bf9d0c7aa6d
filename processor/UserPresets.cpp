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

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <cerrno>
#include <sys/statvfs.h>
#endif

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

// The errors a save can meet that say what the musician can do about it.
struct KnownError
{
    int code;
    krvn::WriteFailure failure;
};

#if JUCE_WINDOWS
const KnownError knownErrors[] = {
    { ERROR_ACCESS_DENIED, krvn::WriteFailure::readOnly },
    { ERROR_WRITE_PROTECT, krvn::WriteFailure::readOnly },
    { ERROR_DISK_FULL, krvn::WriteFailure::diskFull },
    { ERROR_HANDLE_DISK_FULL, krvn::WriteFailure::diskFull },
    { ERROR_FILENAME_EXCED_RANGE, krvn::WriteFailure::nameTooLong },
    { ERROR_PATH_NOT_FOUND, krvn::WriteFailure::folderGone },
    { ERROR_FILE_TOO_LARGE, krvn::WriteFailure::tooLarge },
    { ERROR_CRC, krvn::WriteFailure::diskError },
    { ERROR_IO_DEVICE, krvn::WriteFailure::diskError },
    { ERROR_WRITE_FAULT, krvn::WriteFailure::diskError },
    { ERROR_READ_FAULT, krvn::WriteFailure::diskError },
};

// The system's words for an error, made as JUCE makes a stream's status.
juce::String systemText (int code)
{
    wchar_t text[256] = {};
    FormatMessageW (FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, (DWORD) code,
                    MAKELANGID (LANG_NEUTRAL, SUBLANG_DEFAULT), text, 255, nullptr);
    return juce::String (text);
}
#else
const KnownError knownErrors[] = {
    { EACCES, krvn::WriteFailure::readOnly },
    { EPERM, krvn::WriteFailure::readOnly },
    { EROFS, krvn::WriteFailure::readOnly },
    { ENOSPC, krvn::WriteFailure::diskFull },
    { EDQUOT, krvn::WriteFailure::diskFull },
    { ENAMETOOLONG, krvn::WriteFailure::nameTooLong },
    { EISDIR, krvn::WriteFailure::folderInPlace },
    { ENOENT, krvn::WriteFailure::folderGone },
    { EFBIG, krvn::WriteFailure::tooLarge },
    { EIO, krvn::WriteFailure::diskError },
};

// The system's words for an error, made as JUCE makes a stream's status.
juce::String systemText (int code)
{
    return juce::String (std::strerror (code));
}
#endif

krvn::WriteResult failedWith (int code, const juce::File& folder)
{
    for (const auto& known : knownErrors)
    {
        if (known.code != code)
            continue;

        auto failure = known.failure;
#if ! JUCE_WINDOWS
        // No space left is also what a disk says that has no file left to give.
        struct statvfs disk
        {
        };
        if (failure == krvn::WriteFailure::diskFull && ::statvfs (folder.getFullPathName().toRawUTF8(), &disk) == 0
            && disk.f_files > 0 && disk.f_ffree == 0)
            failure = krvn::WriteFailure::noFilesLeft;
#else
        juce::ignoreUnused (folder);
#endif
        return { failure, systemText (code) };
    }
    return { krvn::WriteFailure::other, systemText (code) };
}

// A stream's status holds only the system's words for its error: the error is found
// again by them.
krvn::WriteResult failedWith (const juce::Result& status, const juce::File& folder)
{
    for (const auto& known : knownErrors)
        if (systemText (known.code) == status.getErrorMessage())
            return failedWith (known.code, folder);
    return { krvn::WriteFailure::other, status.getErrorMessage() };
}

// Moves the finished temporary over the target in one step. JUCE's own move falls back
// to deleting the target and copying into it when the rename fails, which loses the old
// preset whenever the copy fails too; a rename within one folder needs no copy.
krvn::WriteResult moveOver (const juce::File& temporary, const juce::File& target)
{
#if JUCE_WINDOWS
    if (temporary.replaceFileIn (target)) // ReplaceFile or MoveFile: neither copies
        return {};
    const auto code = (int) GetLastError();
#else
    if (std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
        return {};
    const auto code = errno;
#endif
    return failedWith (code, target.getParentDirectory());
}

// What a failed write says after "The preset could not be written to <path>.".
juce::String writeFailureHint (const krvn::WriteResult& result)
{
    using Failure = krvn::WriteFailure;
    switch (result.failure)
    {
        case Failure::readOnly: return "Check that the folder is not read-only.";
        case Failure::diskFull: return "The disk is full.";
        case Failure::noFilesLeft: return "The disk cannot hold any more files.";
        case Failure::nameTooLong: return "The name is too long for the disk.";
        case Failure::folderInPlace: return "A folder of that name is in its place.";
        case Failure::folderGone: return "Its folder is no longer there.";
        case Failure::tooLarge: return "The file is larger than the system allows.";
        case Failure::diskError: return "The disk reported an error.";
        case Failure::none:
        case Failure::other: break;
    }
    const auto text = result.systemText.trim().trimCharactersAtEnd (".").trim();
    return text.isEmpty() ? juce::String ("The system gave no reason.") : "The system said: " + text + ".";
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
krvn::WriteResult krvn::writeXmlSafely (const juce::XmlElement& xml, const juce::File& target)
{
    // A folder in the target's place is never replaced: Windows' ReplaceFile
    // under wine would move it aside instead of failing.
    if (target.isDirectory())
        return { WriteFailure::folderInPlace, {} };

    juce::MemoryOutputStream text;
    xml.writeTo (text, {});
    const auto size = (juce::int64) text.getDataSize();

    const auto folder = target.getParentDirectory();
    const auto temporary = folder.getNonexistentChildFile (
        "kirvane-" + juce::String::toHexString (juce::Random().nextInt()).paddedLeft ('0', 8), ".tmp", false);
    if (temporary.getParentDirectory() != folder)
        return { WriteFailure::other, {} };
    const juce::TemporaryFile guard (target, temporary); // deletes the temporary on every path

    {
        // Unbuffered, so each write reports a short count (a full disk, a size limit)
        // instead of leaving it to a flush that cannot. A short count is no error by
        // itself: the rest is written again, and the write that takes none of it says why.
        juce::FileOutputStream out (temporary, 0);
        const auto* data = static_cast<const char*> (text.getData());
        while (out.openedOk() && out.getPosition() < size)
        {
            const auto at = out.getPosition();
            if (! out.write (data + at, (size_t) (size - at)) && out.getPosition() == at)
                break;
        }
        if (out.openedOk())
            out.flush();
        if (out.getStatus().failed())
            return failedWith (out.getStatus(), folder);
        if (out.getPosition() != size)
            return { WriteFailure::other, {} };
    }

    // A folder removed while the file was written takes the file with it, and a write to
    // a file no longer in any folder succeeds.
    if (! folder.isDirectory())
        return { WriteFailure::folderGone, {} };
    if (temporary.getSize() != size)
        return { WriteFailure::other, {} };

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

juce::String legalPresetName (const juce::String& typed)
{
    juce::String legal;
    for (auto p = typed.getCharPointer(); ! p.isEmpty(); ++p)
        if (const auto c = *p; c >= 0x20 && c != 0x7f && juce::String ("\\/:*?\"<>|").indexOfChar (c) < 0)
            legal += juce::String::charToString (c);
    legal = legal.trim().trimCharactersAtEnd (". ");

    // Nor a dot at its start, the extension's own aside: such a file is hidden on Linux and
    // macOS, and "../x" or "./x" means the name x.
    const juce::String extension (krvn::presetfile::extension);
    if (legal.endsWithIgnoreCase (extension))
        return legal.dropLastCharacters (extension.length()).trimCharactersAtStart (". ")
               + legal.getLastCharacters (extension.length());
    return legal.trimCharactersAtStart (". ");
}

juce::String presetNameProblem (const juce::File& target)
{
    const auto name = presetNameOfFile (target);
    // Dots alone name no preset: "." and ".." are folders, and the file would be hidden.
    if (name.removeCharacters (".").trim().isEmpty())
        return "A preset needs a name. Type one before the extension.";

    // Windows reads a device name as the device with any extension after it.
    const auto device = name.upToFirstOccurrenceOf (".", false, false).trimEnd().toUpperCase();
    static const juce::StringArray devices { "CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4",
                                             "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                             "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9", "CONIN$", "CONOUT$" };
    if (devices.contains (device))
        return "\"" + name + "\" cannot be a preset's name: Windows keeps the name " + device
               + " for a device, so no file can have it. Choose another name.";

#if JUCE_WINDOWS
    // Windows' own dialog cuts a longer path at this length, so a name saved from such an
    // answer would not be the name typed.
    constexpr int longestPath = 259;
    if (target.getFullPathName().length() > longestPath)
        return "The name is too long: with its folder, a preset's path can have at most " + juce::String (longestPath)
               + " characters on Windows. Choose a shorter name.";
#endif
    return {};
}

juce::File childFileNamed (const juce::File& folder, const juce::String& name)
{
    return folder.getChildFile ("./" + name);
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
    return childFileNamed (chosen.getParentDirectory(), base + krvn::presetfile::extension);
}

PresetFileResult saveUserPreset (KRVNProcessor& processor, const juce::File& chosen)
{
    const auto target = userPresetFileFor (chosen);
    if (target.getFullPathName().isEmpty())
        return { false, "No file was chosen.", {} };
    if (const auto problem = presetNameProblem (target); problem.isNotEmpty())
        return { false, problem, target };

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

    if (const auto written = krvn::writeXmlSafely (*xml, target); ! written.ok())
        return { false, "The preset could not be written to " + target.getFullPathName() + ". " + writeFailureHint (written), target };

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
