#include "editor/VeskEditor.h"

#include "editor/VeskEditorShared.h"

#include <cmath>

// The settings, About and MIDI-learn menus.

using namespace vesk::editortext;

juce::PopupMenu VeskEditor::buildSettingsMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (lookAndFeel.get());

    const float c = (float) getWidth() / (float) designWidth;
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const juce::Displays::Display* display = isShowing() ? displays.getDisplayForRect (getScreenBounds())
                                                         : displays.getDisplayForRect ({ 0, 0, 1, 1 });
    if (display == nullptr)
        display = displays.getPrimaryDisplay();

    juce::PopupMenu sizes;
    for (const float s : { 0.75f, 1.0f, 1.25f, 1.5f, 2.0f })
    {
        const bool current = std::abs (c - s) < 0.01f;
        const bool fits = display == nullptr
                          || ((float) display->userArea.getWidth() >= (float) designWidth * s
                              && (float) display->userArea.getHeight() >= (float) designHeight * s + 32.0f);
        const int percent = juce::roundToInt (100.0f * s);
        sizes.addItem (percent + 100, juce::String (percent) + " %", fits || current, current);
    }
    menu.addSubMenu ("Window size", sizes, true);

    menu.addSeparator();
    menu.addSectionHeader ("MIDI");
    menu.addItem (-1, "Right-click a control to learn it", false, false);

    bool any = false;
    for (auto* parameter : processor.getParameters())
    {
        if (any)
            break;
        if (auto* withID = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
        {
            int cc = -1, channel = -1;
            any = processor.midiLearn.findMapping (withID->paramID, cc, channel);
        }
    }
    menu.addItem (2, "Clear all MIDI mappings", any, false);

    menu.addSeparator();
    juce::PopupMenu::Item noticesItem (juce::String::fromUTF8 ("Third-party notices\xe2\x80\xa6"));
    juce::Component::SafePointer<kelnotices::Overlay> overlay (&notices);
    noticesItem.action = [overlay] {
        if (overlay != nullptr)
            overlay->show();
    };
    menu.addItem (std::move (noticesItem));

    menu.addSeparator();
    menu.addItem (1, juce::String ("About ") + productName + juce::String::fromUTF8 ("\xe2\x80\xa6"));
    menu.addItem (-1, juce::String ("Version ") + productVersion, false, false);
    return menu;
}

void VeskEditor::showSettingsMenu()
{
    juce::Component::SafePointer<VeskEditor> self (this);
    buildSettingsMenu().showMenuAsync (menuOptionsFor (settingsKey), [self] (int id) {
        if (self != nullptr)
            self->handleSettingsMenuResult (id);
    });
}

void VeskEditor::handleSettingsMenuResult (int id)
{
    if (id < 1)
        return;

    if (id == 1)
    {
        showAlert (productName, juce::String ("Version ") + productVersion + "\n" + makerName + "\n" + makerWebAddress);
    }
    else if (id == 2)
    {
        processor.midiLearn.clearAllMappings();
    }
    else if (id > 100)
    {
        const float s = juce::jlimit (minScale, maxScale, (float) (id - 100) / 100.0f);
        setSize (juce::roundToInt (designWidth * s), juce::roundToInt (designHeight * s));
    }
}

juce::PopupMenu VeskEditor::buildMidiLearnMenu (const juce::String& paramID)
{
    juce::PopupMenu menu;
    auto* parameter = processor.apvts.getParameter (paramID);
    if (parameter == nullptr)
        return menu;

    menu.addSectionHeader (parameter->getName (32));
    if (learningParamID == paramID)
        menu.addItem (4, "Cancel MIDI Learn", true, false);
    else
        menu.addItem (1, "MIDI Learn", true, false);

    int cc = -1, channel = -1;
    if (processor.midiLearn.findMapping (paramID, cc, channel))
        menu.addItem (2, "Forget CC " + juce::String (cc) + " (channel " + juce::String (channel) + ")", true, false);
    else
        menu.addItem (2, "No MIDI controller mapped", false, false);

    menu.addSeparator();
    menu.addItem (3, "Clear all MIDI mappings", true, false);
    return menu;
}

void VeskEditor::showMidiLearnMenu (const juce::String& paramID)
{
    auto menu = buildMidiLearnMenu (paramID);
    if (menu.getNumItems() == 0)
        return;
    menu.setLookAndFeel (lookAndFeel.get());

    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (this)
                             .withStandardItemHeight (juce::roundToInt (28.0f * lookAndFeel->uiScale))
                             .withTargetScreenArea (juce::Rectangle<int> (1, 1).withPosition (
                                 juce::Desktop::getMousePosition()));

    juce::Component::SafePointer<VeskEditor> self (this);
    menu.showMenuAsync (options, [self, paramID] (int id) {
        if (self != nullptr)
            self->handleMidiLearnMenuResult (id, paramID);
    });
}

void VeskEditor::handleMidiLearnMenuResult (int id, const juce::String& paramID)
{
    if (id < 1)
        return;

    auto& learn = processor.midiLearn;
    if (id == 1 && paramID.isNotEmpty())
    {
        learningParamID = paramID;
        learn.startLearning();
    }
    else if (id == 4)
    {
        learningParamID.clear();
        if (learn.state != MidiLearnManager::Idle)
            learn.cancelLearning();
    }
    else if (id == 2 && paramID.isNotEmpty())
    {
        learn.forgetParameter (paramID);
    }
    else if (id == 3)
    {
        learn.clearAllMappings();
    }
}

void VeskEditor::midiLearnStateChanged()
{
    auto& learn = processor.midiLearn;
    switch (learn.state)
    {
        case MidiLearnManager::Idle:
            learningParamID.clear();
            break;
        case MidiLearnManager::Captured:
            if (learningParamID.isNotEmpty())
            {
                // A copy: the assignment calls back here and clears learningParamID.
                const auto paramID = learningParamID;
                learn.assignLearned (paramID);
            }
            else
                learn.cancelLearning();
            break;
        case MidiLearnManager::Assigned:
            learningParamID.clear();
            break;
        default:
            break;
    }
}
