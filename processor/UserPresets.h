#pragma once

#include <juce_core/juce_core.h>

#include <memory>

class KRVNProcessor;

// Outcome of reading, loading or saving a preset file, for the editor to report.
struct PresetFileResult
{
    bool ok = false;
    juce::String message; // for the user when ok is false; empty on success
    juce::File file;      // the file read or loaded; the file actually written by a save
};

namespace krvn::presetfile
{
inline constexpr const char* extension = ".kirvanepreset";
inline constexpr juce::int64 maxBytes = 1048576;
} // namespace krvn::presetfile

namespace krvn
{
// Reads a small file that comes from outside (a preset, the settings file) as text, at
// most presetfile::maxBytes: false when it holds more. A file that cannot be opened
// reads as an empty text.
bool readCappedText (const juce::File& file, juce::String& text);

// Parses such a text through the untrusted-XML screen, with what a file edited by hand
// may hold (comments, text); nullptr when the screen refuses it.
std::unique_ptr<juce::XmlElement> parseFileXml (const juce::String& text);

// Why a write failed, from the error that the failing step met.
enum class WriteFailure
{
    none,
    readOnly, // or no permission
    diskFull,
    noFilesLeft, // the disk holds as many files as it can
    nameTooLong,
    folderInPlace,
    folderGone,
    tooLarge, // beyond the file size that the system allows
    diskError,
    other
};

struct WriteResult
{
    WriteFailure failure = WriteFailure::none;
    juce::String systemText; // the system's own words for the error, when it gave any
    bool ok() const noexcept { return failure == WriteFailure::none; }
};

// Writes a document through a temporary file beside the target, moved over it in one
// step once every byte is on disk. When any step fails the old file is kept.
WriteResult writeXmlSafely (const juce::XmlElement& xml, const juce::File& target);
} // namespace krvn

// Documents/Kel Samples/KirvaneEffect/Presets; creates nothing.
juce::File userPresetFolder();

// The same folder, created when missing (a failure is ignored).
juce::File createUserPresetFolder();

// A file's name as the user should read it: bytes that are not UTF-8 (a name written on
// a system with another encoding) read as Latin-1 characters.
juce::String readableFileName (const juce::File& file);

// The preset name of a file: its readable name without its extension.
juce::String presetNameOfFile (const juce::File& file);

// A file name proposed for saving: the short name of a "Category / Name" title.
juce::String presetNameFromTitle (const juce::String& title);

// A name typed for a preset as a file name that every system takes: the characters that
// one reserves for paths and devices (a "/" among them) left out, no space or dot at its
// end, which Windows drops, and none at its start, which hides the file. Nothing is left
// of a name of such characters only.
juce::String legalPresetName (const juce::String& typed);

// Why no preset can be saved as this file, for the musician; empty when it can. A file
// with no name before the extension would list as a blank preset, and a name that
// Windows keeps for a device ("CON", "NUL.x") opens the device in place of a file.
juce::String presetNameProblem (const juce::File& target);

// The folder's child of exactly this name. JUCE reads a name that begins with "~" as a
// home folder: "~x" as user x's, or as a path relative to the current folder when
// there is no such user.
juce::File childFileNamed (const juce::File& folder, const juce::String& name);

// The file a save writes for the file the user chose: always with the preset extension.
juce::File userPresetFileFor (const juce::File& chosen);

PresetFileResult saveUserPreset (KRVNProcessor& processor, const juce::File& chosen);

// Checks a preset file and, when it passes and xmlOut is given, hands over the document.
PresetFileResult readUserPresetFile (const juce::File& file, std::unique_ptr<juce::XmlElement>* xmlOut);

PresetFileResult loadUserPreset (KRVNProcessor& processor, const juce::File& file);
