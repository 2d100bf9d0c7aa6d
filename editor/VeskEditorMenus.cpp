#include "editor/VeskEditor.h"

#include "editor/VeskEditorShared.h"

#include <cmath>

// The settings, About and MIDI-learn menus.

using namespace vesk::editortext;

juce::PopupMenu::Item VeskEditor::menuItem (int id, const juce::String& text, bool enabled, bool ticked,
                                            std::function<void()> action)
{
    juce::PopupMenu::Item item (text);
    item.itemID = id;
    item.isEnabled = enabled;
    item.isTicked = ticked;
    // Runs once: the menu's answer runs it (showMenu), and JUCE calls it once more later,
    // by when the editor may also be gone.
    item.action = [self = juce::Component::SafePointer<VeskEditor> (this), action = std::move (action),
                   done = std::make_shared<bool> (false)] {
        if (self == nullptr || *done)
            return;
        *done = true;
        action();
    };
    return item;
}

// JUCE calls a chosen item's action only after the menu has handed the keyboard focus
// back, a message later than the menu's answer; a command run that late (a new window
// size) moved the focus to a knob. The answer runs the item's action itself, where the
// commands have always run; a dismissed menu runs nothing.
void VeskEditor::showMenu (juce::PopupMenu menu, const juce::PopupMenu::Options& options)
{
    juce::Component::SafePointer<VeskEditor> self (this);
    menu.showMenuAsync (options, [self, menu] (int id) {
        if (self == nullptr || id < 1)
            return;
        performMenuItem (menu, id);
        // A menu dismissed by a click elsewhere leaves the focus where that click put it.
        if (self != nullptr)
            self->keyFocus.takeBack();
    });
}

bool VeskEditor::performMenuItem (const juce::PopupMenu& menu, int id)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.itemID == id && item.subMenu == nullptr && item.action != nullptr)
        {
            item.action();
            return true;
        }
    }
    return false;
}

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
        sizes.addItem (menuItem (percent + 100, juce::String (percent) + " %", fits || current, current,
                                 [this, s] { setWindowScale (s); }));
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
    menu.addItem (menuItem (2, "Clear all MIDI mappings", any, false, [this] { processor.midiLearn.clearAllMappings(); }));

    // An item JUCE can choose needs an id other than 0; the answers give 3 to the notices.
    menu.addSeparator();
    menu.addItem (menuItem (3, juce::String::fromUTF8 ("Third-party notices\xe2\x80\xa6"), true, false,
                            [this] { notices.show(); }));

    menu.addSeparator();
    menu.addItem (menuItem (1, juce::String ("About ") + productName + juce::String::fromUTF8 ("\xe2\x80\xa6"), true,
                            false, [this] { showAbout(); }));
    menu.addItem (-1, juce::String ("Version ") + productVersion, false, false);
    return menu;
}

void VeskEditor::showSettingsMenu()
{
    showMenu (buildSettingsMenu(), menuOptionsFor (settingsKey));
}

void VeskEditor::showAbout()
{
    showAlert (productName, juce::String ("Version ") + productVersion + "\n" + makerName + "\n" + makerWebAddress);
}

void VeskEditor::setWindowScale (float scale)
{
    const float s = juce::jlimit (minScale, maxScale, scale);
    setSize (juce::roundToInt (designWidth * s), juce::roundToInt (designHeight * s));
}

// The answer for any id, also one no item has (a size id gives its clamped size).
void VeskEditor::handleSettingsMenuResult (int id)
{
    if (id < 1)
        return;

    if (id == 1)
        showAbout();
    else if (id == 2)
        processor.midiLearn.clearAllMappings();
    else if (id == 3)
        notices.show();
    else if (id > 100)
        setWindowScale ((float) (id - 100) / 100.0f);
}

juce::PopupMenu VeskEditor::buildMidiLearnMenu (const juce::String& paramID)
{
    juce::PopupMenu menu;
    auto* parameter = processor.apvts.getParameter (paramID);
    if (parameter == nullptr)
        return menu;

    menu.addSectionHeader (parameter->getName (32));
    if (learningParamID == paramID)
        menu.addItem (menuItem (4, "Cancel MIDI Learn", true, false, [this] { cancelLearn(); }));
    else
        menu.addItem (menuItem (1, "MIDI Learn", true, false, [this, paramID] { learn (paramID); }));

    int cc = -1, channel = -1;
    const bool mapped = processor.midiLearn.findMapping (paramID, cc, channel);
    menu.addItem (menuItem (2,
                            mapped ? "Forget CC " + juce::String (cc) + " (channel " + juce::String (channel) + ")"
                                   : juce::String ("No MIDI controller mapped"),
                            mapped, false, [this, paramID] { processor.midiLearn.forgetParameter (paramID); }));

    menu.addSeparator();
    menu.addItem (menuItem (3, "Clear all MIDI mappings", true, false, [this] { processor.midiLearn.clearAllMappings(); }));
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

    showMenu (menu, options);
}

void VeskEditor::learn (const juce::String& paramID)
{
    learningParamID = paramID;
    processor.midiLearn.startLearning();
}

void VeskEditor::cancelLearn()
{
    learningParamID.clear();
    if (processor.midiLearn.state != MidiLearnManager::Idle)
        processor.midiLearn.cancelLearning();
}

// The answer for any id, whichever of "MIDI Learn" and "Cancel MIDI Learn" the menu showed.
void VeskEditor::handleMidiLearnMenuResult (int id, const juce::String& paramID)
{
    if (id == 1 && paramID.isNotEmpty())
        learn (paramID);
    else if (id == 4)
        cancelLearn();
    else if (id == 2 && paramID.isNotEmpty())
        processor.midiLearn.forgetParameter (paramID);
    else if (id == 3)
        processor.midiLearn.clearAllMappings();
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
