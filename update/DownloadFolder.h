#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace zevavorevi::update
{

// One download's folder in this user's download root (downloadRoot()). Outside Windows
// it is made, written, read and deleted through the open root and folder, never again
// by path: once the root has been checked, renaming it or anything above it sends no
// write, read or delete anywhere else, and no link is ever followed. There the folder
// is also held while the object lives, so that a new download of another instance of
// the plug-in, which clears the product's earlier folders, leaves it alone.
class DownloadFolder
{
public:
    // A new, empty folder named productKey + "-" + random hex, after the product's earlier
    // folders were deleted. Null when it could not be made, with error saying why.
    static std::shared_ptr<DownloadFolder> make (const juce::String& productKey, juce::String& error);
    // A folder of the root made before, reached again from the root by name; null unless
    // it and the root are still this user's own.
    static std::shared_ptr<DownloadFolder> reopen (const juce::File& folder);

    ~DownloadFolder();

    const juce::File& getFile() const { return file; }

    // A new file here, never over one already there nor through a link; null if it could not be made.
    std::unique_ptr<juce::OutputStream> createFile (const juce::String& name) const;

#if ! JUCE_WINDOWS
    // The file here opened for reading without following a link; -1 if it could not be.
    int openForReading (const juce::String& name) const;
#endif

    // Whether the folder is still in the root under its name, holding a file of this name.
    bool stillHolds (const juce::String& name) const;

    // Deletes the folder and everything in it, following no link; from any thread, any
    // number of times.
    void remove() const;

private:
    explicit DownloadFolder (const juce::File& folderFile) : file (folderFile) {}

    juce::File file;
#if ! JUCE_WINDOWS
    int root = -1, folder = -1;
#endif

    JUCE_DECLARE_NON_COPYABLE (DownloadFolder)
};

} // namespace zevavorevi::update
