#include "editor/DialogFolder.h"

#include "processor/UserPresets.h"

namespace vesk
{
namespace
{
juce::FileBrowserComponent* findBrowser (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* browser = dynamic_cast<juce::FileBrowserComponent*> (child))
            return browser;
        if (auto* browser = findBrowser (*child))
            return browser;
    }
    return nullptr;
}
} // namespace

DialogFolder::~DialogFolder()
{
    if (browser != nullptr)
        browser->removeListener (this);
}

void DialogFolder::follow (juce::Component* dialog)
{
    if (browser != nullptr)
        browser->removeListener (this);
    browser = nullptr;
    shown = juce::File();

    if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (dialog))
    {
        browser = findBrowser (*box);
        if (browser != nullptr)
        {
            shown = browser->getRoot();
            browser->addListener (this);
        }
    }
}

juce::File DialogFolder::answerFor (const juce::File& chosen) const
{
    if (shown == juce::File() || ! chosen.getFileName().startsWithChar ('~'))
        return chosen;
    return childFileNamed (shown, chosen.getFileName());
}
} // namespace vesk
