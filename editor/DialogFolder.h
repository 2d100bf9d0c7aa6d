#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace vesk
{
// The folder that a file dialog of JUCE's own shows, and the name typed into it. Its
// browser resolves the typed text as a path: a name that begins with "~" as a home
// folder ("~news" as that account's), and one that holds a "/" as a folder and a name
// in it. The text the musician typed decides instead: a name to save in is one file
// name, legal on every system, in the folder the dialog shows; to load, a bare "~name"
// is a file of that folder, while a path ("~/Backup/Lead.kirvanepreset") stays the path
// it names. Return and the dialog's Save or Open key answer with it; a folder typed to
// open it still opens.
class DialogFolder : private juce::FileBrowserListener, private juce::ComponentListener
{
public:
    ~DialogFolder() override;

    // Follows the dialog that has just opened, when it is JUCE's own; a system dialog
    // answers with the whole path itself.
    void follow (juce::Component* dialog);

    // The dialog's answer: the typed name in the folder shown when the dialog was
    // answered with one, else what the dialog chose (empty when it was cancelled).
    juce::File answerFor (const juce::File& chosen) const;

    // The file that a typed name stands for in this folder, or the empty file when the
    // dialog's own reading of it stands (empty text, a folder of this one to open).
    static juce::File typedFile (const juce::File& folder, const juce::String& typed, bool saving);

private:
    void selectionChanged() override { updateAnswerKey(); }
    void fileClicked (const juce::File&, const juce::MouseEvent&) override {}
    void fileDoubleClicked (const juce::File&) override {}
    void browserRootChanged (const juce::File& root) override { shown = root; }
    void componentEnablementChanged (juce::Component&) override { updateAnswerKey(); }

    void release();
    bool answerTyped(); // false when the dialog's own answer stands
    void answerWith (const juce::File& file);
    static bool holdsSeparator (const juce::String& typed);
    std::function<void()> typedFirst (std::function<void()> own);
    void updateAnswerKey();
    juce::File typedNow() const;

    juce::Component::SafePointer<juce::Component> box;
    juce::Component::SafePointer<juce::FileBrowserComponent> browser;
    juce::Component::SafePointer<juce::TextEditor> nameBox;
    juce::Component::SafePointer<juce::Button> answerKey;
    std::function<void()> ownReturn, ownAnswer;
    juce::File shown, typedAnswer;
    bool answeredPath = false; // the dialog was answered with a typed path
};
} // namespace vesk
