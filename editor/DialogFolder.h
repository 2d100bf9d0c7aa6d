#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vesk
{
// The folder that a file dialog of JUCE's own shows. Its browser reads a name typed
// into it that begins with "~" as a home folder, so its answer for such a name is a
// file at the file system's root; the name is taken back into the folder it showed.
class DialogFolder : private juce::FileBrowserListener
{
public:
    ~DialogFolder() override;

    // Follows the dialog that has just opened, when it is JUCE's own; a system dialog
    // answers with the whole path itself.
    void follow (juce::Component* dialog);

    // The dialog's answer, with a name that begins with "~" in the folder it showed.
    juce::File answerFor (const juce::File& chosen) const;

private:
    void selectionChanged() override {}
    void fileClicked (const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked (const juce::File&) override {}
    void browserRootChanged (const juce::File& root) override { shown = root; }

    juce::Component::SafePointer<juce::FileBrowserComponent> browser;
    juce::File shown;
};
} // namespace vesk
