#include "editor/VeskEditor.h"

#include "editor/AlertText.h"
#include "editor/DialogKeeper.h"
#include "editor/VeskEditorShared.h"
#include "processor/FactoryPresets.h"
#include "processor/UserPresets.h"

#include <algorithm>

// The preset menu, the preset file dialogs and the alert boxes.

using namespace vesk::editortext;

juce::PopupMenu VeskEditor::buildPresetMenu (bool withFileActions)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (lookAndFeel.get());

    const auto preset = processor.getCurrentPreset();
    const auto& user = preset.userName;
    const int current = preset.program;
    const auto& presets = factoryPresets();

    juce::StringArray categories;
    std::vector<juce::PopupMenu> submenus;
    for (int i = 0; i < (int) presets.size(); ++i)
    {
        const auto& entry = presets[(size_t) i];
        const bool ticked = user.isEmpty() && current == i;
        const auto category = presetCategory (entry);
        const juce::String name (entry.name);
        const auto text = category.isEmpty() ? name : name.fromFirstOccurrenceOf (" / ", false, false);
        auto item = presetMenuItem (i + 1, text, ticked, [this, i] { processor.selectProgram (i); });
        if (category.isEmpty())
        {
            menu.addItem (std::move (item));
            continue;
        }

        int c = categories.indexOf (category);
        if (c < 0)
        {
            categories.add (category);
            submenus.emplace_back();
            c = categories.size() - 1;
        }
        submenus[(size_t) c].addItem (std::move (item));
    }

    menu.addSeparator();
    for (int c = 0; c < categories.size(); ++c)
        menu.addSubMenu (categories[c], submenus[(size_t) c], true);

    auto files = userPresetFolder().findChildFiles (juce::File::findFiles, false, presetPattern);
    // A file with nothing before its extension has no name to list, and no save makes one.
    files.removeIf ([] (const juce::File& file) { return presetNameOfFile (file).trim().isEmpty(); });
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getFileName().compareNatural (b.getFileName()) < 0;
    });
    userPresetFiles = files;

    juce::PopupMenu userMenu;
    addUserPresetItems (userMenu, 0, userPresetFiles.size(), user);
    if (userPresetFiles.isEmpty())
        userMenu.addItem (-1, "No saved presets yet", false, false);

    menu.addSeparator();
    menu.addSubMenu ("User", userMenu, true);

    if (withFileActions)
    {
        menu.addSeparator();
        menu.addItem (presetMenuItem (20001, "Reset to default", false, [this] { processor.resetToDefault(); }));
        menu.addItem (presetMenuItem (20002, juce::String::fromUTF8 ("Save preset\xe2\x80\xa6"), false,
                                      [this] { savePresetAs(); }));
        menu.addItem (presetMenuItem (20003, juce::String::fromUTF8 ("Load preset\xe2\x80\xa6"), false,
                                      [this] { chooseAndLoadPreset(); }));
        menu.addItem (presetMenuItem (20004, "Open presets folder", false,
                                      [] { createUserPresetFolder().startAsProcess(); }));
        menu.addSeparator();
        menu.addItem (presetMenuItem (20005, juce::String::fromUTF8 ("Check for updates\xe2\x80\xa6"), false,
                                      [this] { updateChecker.checkForUpdates(); }));
    }
    return menu;
}

// Every preset menu command ends with the header refresh.
juce::PopupMenu::Item VeskEditor::presetMenuItem (int id, const juce::String& text, bool ticked,
                                                  std::function<void()> command)
{
    return menuItem (id, text, true, ticked, [this, command = std::move (command)] {
        command();
        refreshHeader();
    });
}

// A menu longer than the screen shows only a scroll arrow, so a large folder is split
// into submenus of consecutive files, each titled by its first and last name; a folder
// of up to userMenuLength files keeps its one plain list.
void VeskEditor::addUserPresetItems (juce::PopupMenu& menu, int begin, int end, const juce::String& current)
{
    const int count = end - begin;
    if (count <= userMenuLength)
    {
        for (int i = begin; i < end; ++i)
        {
            // The file itself: the list may be read again before this item is chosen.
            const auto file = userPresetFiles[i];
            const auto name = presetNameOfFile (file);
            menu.addItem (presetMenuItem (userPresetItemId (i), name, name == current, [this, file] { loadPresetFile (file); }));
        }
        return;
    }

    int groupSize = userMenuLength;
    while ((count + groupSize - 1) / groupSize > userMenuLength)
        groupSize *= userMenuLength;

    for (int first = begin; first < end; first += groupSize)
    {
        const int last = juce::jmin (end, first + groupSize);
        bool holdsCurrent = false;
        for (int i = first; i < last && ! holdsCurrent; ++i)
            holdsCurrent = presetNameOfFile (userPresetFiles[i]) == current;

        juce::PopupMenu group;
        group.setLookAndFeel (lookAndFeel.get());
        addUserPresetItems (group, first, last, current);
        const auto title = presetNameOfFile (userPresetFiles[first]) + juce::String::fromUTF8 (" \xe2\x80\x93 ")
                           + presetNameOfFile (userPresetFiles[last - 1]);
        menu.addSubMenu (title, group, true, nullptr, holdsCurrent);
    }
}

// User preset i has id 10000 + i; the ids from 20001 on are the file actions, so files
// from the ten-thousandth on take ids of a range of their own.
int VeskEditor::userPresetItemId (int index)
{
    return index < userIdCount ? userIdBase + index : userOverflowIdBase + (index - userIdCount);
}

int VeskEditor::userPresetIndexForId (int id)
{
    if (id >= userIdBase && id < userIdBase + userIdCount)
        return id - userIdBase;
    if (id >= userOverflowIdBase)
        return userIdCount + (id - userOverflowIdBase);
    return -1;
}

juce::PopupMenu::Options VeskEditor::menuOptionsFor (juce::Component& target)
{
    return juce::PopupMenu::Options()
        .withTargetComponent (this)
        .withStandardItemHeight (juce::roundToInt (28.0f * lookAndFeel->uiScale))
        .withTargetScreenArea (target.getScreenBounds());
}

void VeskEditor::showPresetMenu (bool withFileActions, juce::Component& target)
{
    showMenu (buildPresetMenu (withFileActions), menuOptionsFor (target));
}

void VeskEditor::chooseAndLoadPreset()
{
    launchFileChooser ({ "Load preset", 5, presetPattern, createUserPresetFolder() },
                       [this] (const juce::File& file) { loadPresetFile (file); });
}

// The answer for any id, against the files of the menu built last; an id that no item
// has only refreshes the header.
void VeskEditor::handlePresetMenuResult (int id)
{
    if (id < 1)
        return;

    if (const int i = userPresetIndexForId (id); i >= 0)
    {
        if (i < userPresetFiles.size())
            loadPresetFile (userPresetFiles[i]);
    }
    else if (id <= 9999)
        processor.selectProgram (id - 1);
    else if (id == 20001)
        processor.resetToDefault();
    else if (id == 20002)
        savePresetAs();
    else if (id == 20003)
        chooseAndLoadPreset();
    else if (id == 20004)
        createUserPresetFolder().startAsProcess();
    else if (id == 20005)
        updateChecker.checkForUpdates();

    refreshHeader();
}

// The Windows dialog runs on a thread of its own, and deleting its chooser waits until the
// dialog has closed: a dialog still open goes to the keeper, which closes it and drops its
// answer. JUCE's own dialog closes at once with its chooser.
void VeskEditor::releaseFileChooser()
{
#if JUCE_WINDOWS
    if (fileChooser != nullptr && dialogOpen)
        vesk::DialogKeeper::keep (std::move (fileChooser), dialogShown.getComponent(), std::move (dialogThread));
#endif
    fileChooser.reset();
    dialogThread = {};
    dialogOpen = false;
}

void VeskEditor::launchFileChooser (const FileChooserRequest& request, std::function<void (const juce::File&)> onChosen)
{
    releaseFileChooser();
    fileChooser = std::make_unique<juce::FileChooser> (request.title, request.initialFile, request.filePatterns, true,
                                                       false, nullptr);

    juce::Component::SafePointer<VeskEditor> self (this);
    const auto completion = [self, onChosen] (const juce::FileChooser& chooser) {
        vesk::DialogKeeper::closed (chooser);
        // A kept dialog's answer goes nowhere.
        if (self == nullptr || self->fileChooser.get() != &chooser)
            return;
        self->dialogOpen = false;
        self->dialogThread = {};
        // JUCE's own dialog may answer with a name typed into it and no file of its own.
        if (const auto file = self->dialogFolder.answerFor (chooser.getResult()); file != juce::File())
            onChosen (file);
        // The dialog, clicked, took the keyboard focus with it.
        if (self != nullptr)
            self->keyFocus.takeBackAfterWindow();
    };
    dialogThread = vesk::DialogThread::startedBy ([&] { fileChooser->launchAsync (request.flags, completion); });
    dialogOpen = true;
    dialogShown = juce::ModalComponentManager::getInstance()->getModalComponent (0);
    dialogFolder.follow (juce::ModalComponentManager::getInstance()->getModalComponent (0));
}

// Save mode, files only, and no overwrite prompt of the dialog's own: Windows' dialog
// can hand back a file that the musician refused to replace and then cancelled, so the
// editor's own question decides whenever the file exists, on every platform.
void VeskEditor::savePresetAs()
{
    const FileChooserRequest request {
        "Save preset", juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles, presetPattern,
        childFileNamed (createUserPresetFolder(), presetNameFromTitle (currentPresetName()) + ".kirvanepreset")
    };
    launchFileChooser (request, [this] (const juce::File& answer) { saveChosenPreset (answer); });
}

void VeskEditor::saveChosenPreset (const juce::File& file)
{
    // The file the save writes, after it has added the preset extension, is asked about
    // whenever it exists.
    const auto target = userPresetFileFor (file);
    if (const auto problem = presetNameProblem (target); problem.isNotEmpty())
    {
        showMessage ("The preset was not saved", problem);
        refreshHeader();
        return;
    }
    if (target.existsAsFile())
    {
        juce::Component::SafePointer<VeskEditor> self (this);
        askToReplace (target, [self, file] {
            if (self != nullptr)
                self->writeChosenPreset (file);
        });
        return;
    }
    writeChosenPreset (file);
}

void VeskEditor::writeChosenPreset (const juce::File& file)
{
    const auto r = saveUserPreset (processor, file);
    if (! r.ok)
        showMessage ("The preset was not saved", r.message);
    refreshHeader();
}

// Return replaces, as in the dialog's own question; Escape keeps the file.
void VeskEditor::askToReplace (const juce::File& target, std::function<void()> onReplace)
{
    auto* box = openAlert ("Replace the preset?",
                           "\"" + target.getFileName() + "\" already exists. Do you want to replace it?");
    box->addButton ("Replace", 1, juce::KeyPress (juce::KeyPress::returnKey));
    box->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    for (auto* child : box->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "Replace")
            button->setComponentID ("primary");
    runAlert (box, [onReplace] (int answer) {
        if (answer == 1)
            onReplace();
    });
}

bool VeskEditor::loadPresetFile (const juce::File& file)
{
    const auto r = loadUserPreset (processor, file);
    if (! r.ok)
        showMessage ("The preset was not loaded", r.message);
    refreshHeader();
    return r.ok;
}

void VeskEditor::showMessage (const juce::String& title, const juce::String& message)
{
    showAlert (title, message);
}

// A modal box with one OK button (Return and Escape press it); it deletes itself when
// dismissed and returns at once.
void VeskEditor::showAlert (const juce::String& title, const juce::String& message)
{
    auto* box = openAlert (title, message);
    box->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    runAlert (box, nullptr);
}

// Modal, deleted when dismissed; the answer runs first, then the keys come back to the
// editor (an alert box the answer opened keeps them).
void VeskEditor::runAlert (juce::AlertWindow* box, std::function<void (int)> onAnswer)
{
    juce::Component::SafePointer<VeskEditor> self (this);
    box->enterModalState (true, juce::ModalCallbackFunction::create ([self, onAnswer] (int answer) {
                              if (onAnswer != nullptr)
                                  onAnswer (answer);
                              if (self != nullptr)
                                  self->keyFocus.takeBackAfterWindow();
                          }),
                          true);
}

// A box in the editor's look, no wider than the editor, closed with the editor if it is
// still open then.
juce::AlertWindow* VeskEditor::openAlert (const juce::String& title, const juce::String& message)
{
    const auto text = vesk::wrapToWidth (message, lookAndFeel->getAlertWindowMessageFont(),
                                         (float) (getWidth() - alertMargin));
    auto* box = new juce::AlertWindow (title, text, juce::MessageBoxIconType::NoIcon, this);
    box->setLookAndFeel (lookAndFeel.get());
    alerts.removeIf ([] (const auto& alert) { return alert == nullptr; });
    alerts.add (box);
    return box;
}
