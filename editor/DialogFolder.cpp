#include "editor/DialogFolder.h"

#include "processor/UserPresets.h"

namespace vesk
{
namespace
{
template <typename Type>
Type* findChild (juce::Component& parent, const std::function<bool (Type&)>& matches, bool deep)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* found = dynamic_cast<Type*> (child); found != nullptr && matches (*found))
            return found;
        if (deep)
            if (auto* found = findChild<Type> (*child, matches, true))
                return found;
    }
    return nullptr;
}
} // namespace

DialogFolder::~DialogFolder() { release(); }

// Gives the dialog back its own callbacks: it may outlive this follower.
void DialogFolder::release()
{
    if (browser != nullptr)
        browser->removeListener (this);
    if (nameBox != nullptr)
        nameBox->onReturnKey = ownReturn;
    if (answerKey != nullptr)
    {
        answerKey->removeComponentListener (this);
        answerKey->onClick = ownAnswer;
    }
    box = nullptr;
    browser = nullptr;
    nameBox = nullptr;
    answerKey = nullptr;
    ownReturn = nullptr;
    ownAnswer = nullptr;
    shown = juce::File();
    typedAnswer = juce::File();
    answeredPath = false;
}

void DialogFolder::follow (juce::Component* dialog)
{
    release();

    auto* chooserBox = dynamic_cast<juce::FileChooserDialogBox*> (dialog);
    if (chooserBox == nullptr)
        return;
    browser = findChild<juce::FileBrowserComponent> (
        *chooserBox, [] (auto&) { return true; }, true);
    if (browser == nullptr)
        return;

    box = chooserBox;
    shown = browser->getRoot();
    browser->addListener (this);

    // The name field is the browser's own text box; the answer key is the one that
    // Return presses.
    nameBox = findChild<juce::TextEditor> (
        *browser, [] (auto&) { return true; }, false);
    answerKey = findChild<juce::Button> (
        *chooserBox, [] (juce::Button& b) { return b.isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::returnKey)); },
        true);

    if (nameBox != nullptr)
    {
        ownReturn = nameBox->onReturnKey;
        nameBox->onReturnKey = typedFirst (ownReturn);
    }
    if (answerKey != nullptr)
    {
        ownAnswer = answerKey->onClick;
        answerKey->onClick = typedFirst (ownAnswer);
        answerKey->addComponentListener (this);
    }
    updateAnswerKey();
}

// Answers with the typed name where it decides, else as the dialog itself would.
std::function<void()> DialogFolder::typedFirst (std::function<void()> own)
{
    return [this, own = std::move (own)] {
        answeredPath = nameBox != nullptr && holdsSeparator (nameBox->getText());
        if (answerTyped())
            return;
        // A copy runs: the dialog's answer may follow another dialog.
        if (auto ownCopy = own; ownCopy != nullptr)
            ownCopy();
    };
}

juce::File DialogFolder::typedFile (const juce::File& folder, const juce::String& typed, bool saving)
{
    if (typed.isEmpty() || folder == juce::File())
        return {};

    if (saving)
    {
        // A folder typed opens it, as in the browser ("Sub", "../Other", "~/Documents"), but
        // a bare "~name" is a name even where an account of that name has a home; anything
        // else is one name in the folder shown.
        if ((! typed.startsWithChar ('~') || holdsSeparator (typed)) && folder.getChildFile (typed).isDirectory())
            return {};
        // The folder itself when nothing of the name is left, which no save takes.
        return childFileNamed (folder, legalPresetName (typed));
    }

    // Loading, a path is the file it names, as the browser reads it ("~/x", "../x", "/x"),
    // and so are a plain name and "~" alone; only a bare "~name" is a file of this folder.
    if (! typed.startsWithChar ('~') || typed.length() == 1 || holdsSeparator (typed))
        return {};
    return childFileNamed (folder, typed);
}

bool DialogFolder::holdsSeparator (const juce::String& typed)
{
    return typed.containsChar ('/') || typed.containsChar (juce::File::getSeparatorChar());
}

juce::File DialogFolder::typedNow() const
{
    if (browser == nullptr || nameBox == nullptr || nameBox->isReadOnly())
        return {};
    return typedFile (browser->getRoot(), nameBox->getText(), browser->isSaveMode());
}

bool DialogFolder::answerTyped()
{
    const auto file = typedNow();
    if (file == juce::File())
        return false;
    if (browser->isSaveMode())
    {
        // A name with nothing left to save under answers nothing.
        if (file != browser->getRoot())
            answerWith (file);
    }
    // Loading, as the browser answers a plain name: a folder opens, a file that exists is
    // the answer, and a name of nothing there answers nothing.
    else if (file.isDirectory())
        browser->setRoot (file);
    else if (file.existsAsFile())
        answerWith (file);
    return true;
}

void DialogFolder::answerWith (const juce::File& file)
{
    if (box == nullptr)
        return;
    typedAnswer = file;
    box->exitModalState (1);
}

// The answer key is pressable whenever the typed name makes a file, though the browser
// reads the text as a folder (a "~account" whose home exists).
void DialogFolder::updateAnswerKey()
{
    if (answerKey == nullptr || browser == nullptr)
        return;
    if (const auto file = typedNow(); file != juce::File())
    {
        const bool usable = browser->isSaveMode() ? file != browser->getRoot() : file.existsAsFile();
        if (answerKey->isEnabled() != usable)
            answerKey->setEnabled (usable);
    }
}

juce::File DialogFolder::answerFor (const juce::File& chosen) const
{
    if (typedAnswer != juce::File())
        return typedAnswer;
    // A typed path already names its folder.
    if (answeredPath || shown == juce::File() || chosen == juce::File() || ! chosen.getFileName().startsWithChar ('~'))
        return chosen;
    return childFileNamed (shown, chosen.getFileName());
}
} // namespace vesk
