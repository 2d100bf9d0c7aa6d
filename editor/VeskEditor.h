#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "editor/DialogFolder.h"
#include "editor/DialogThread.h"
#include "editor/EditorWidgets.h"
#include "editor/KeyFocus.h"
#include "editor/NoticesOverlay.h"
#include "editor/QueuedInputWake.h"
#include "editor/RepaintFallback.h"
#include "processor/PluginProcessor.h"

// The options of the small settings file that remembers the window scale.
juce::PropertiesFile::Options settingsFileOptions (juce::String applicationName);

// The plug-in's editor: a 960 x 600 face, laid out once in design units and scaled
// as a whole to the host window (75 to 200 %).
class VeskEditor : public juce::AudioProcessorEditor,
                   private juce::Timer,
                   private juce::AudioProcessorParameter::Listener
{
public:
    explicit VeskEditor (KRVNProcessor& processor);
    ~VeskEditor() override;

    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    bool keyPressed (const juce::KeyPress& key) override;

    // The face that holds every control; painted in design units.
    class Content : public juce::Component
    {
    public:
        explicit Content (VeskEditor& owner);
        void paint (juce::Graphics& g) override;
        TextRunList buildTitleRuns() const;

        VeskEditor& owner;
    };

    // Writes the window scale once the size has been still for half a second.
    class SaveSize : public juce::Timer
    {
    public:
        void timerCallback() override;
        std::function<void()> callback;
    };

    // What a file dialog is opened with.
    struct FileChooserRequest
    {
        juce::String title;
        int flags = 0;
        juce::String filePatterns;
        juce::File initialFile;
    };

    // Header keys, keyboard and preset stepping
    void headerKeyClicked (const juce::String& name);
    void stepPreset (int delta);
    juce::String currentPresetName() const;

    // Preset menu and file dialogs
    juce::PopupMenu buildPresetMenu (bool withFileActions);
    void showPresetMenu (bool withFileActions, juce::Component& target);
    juce::PopupMenu::Options menuOptionsFor (juce::Component& target);
    void handlePresetMenuResult (int id);
    void launchFileChooser (const FileChooserRequest& request, std::function<void (const juce::File&)> onChosen);
    void savePresetAs();
    // The save dialog's answer, asked about first when its file exists.
    void saveChosenPreset (const juce::File& file);
    void writeChosenPreset (const juce::File& file);
    void askToReplace (const juce::File& target, std::function<void()> onReplace);
    bool loadPresetFile (const juce::File& file);
    void showMessage (const juce::String& title, const juce::String& message);

    // Settings, About and MIDI-learn menus
    juce::PopupMenu buildSettingsMenu();
    void showSettingsMenu();
    void handleSettingsMenuResult (int id);
    juce::PopupMenu buildMidiLearnMenu (const juce::String& paramID);
    void showMidiLearnMenu (const juce::String& paramID);
    void handleMidiLearnMenuResult (int id, const juce::String& paramID);
    void midiLearnStateChanged();

    // Frame timer and header refresh
    void updateFrameRate();
    void refreshHeader();

private:
    friend struct VeskEditorTestAccess;

    void timerCallback() override;
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}

    void addKnob (std::unique_ptr<krvnkit::RoomKnob>& slot, const char* paramID, int kind, juce::String caption,
                  float size, juce::Point<int> centre, juce::String tooltip);
    void saveWindowScale();
    void showAlert (const juce::String& title, const juce::String& message);
    void releaseFileChooser();
    juce::AlertWindow* openAlert (const juce::String& title, const juce::String& message);
    void runAlert (juce::AlertWindow* box, std::function<void (int)> onAnswer);

    // The menus' commands, for their items' actions and the result handlers alike.
    void showAbout();
    void setWindowScale (float scale); // clamped to the offered range
    void learn (const juce::String& paramID);
    void cancelLearn();
    void chooseAndLoadPreset();

    // Menu items that say what they do: a shown menu's answer runs the chosen item's action.
    juce::PopupMenu::Item menuItem (int id, const juce::String& text, bool enabled, bool ticked,
                                    std::function<void()> action);
    static bool performMenuItem (const juce::PopupMenu& menu, int id);
    void showMenu (juce::PopupMenu menu, const juce::PopupMenu::Options& options);
    juce::PopupMenu::Item presetMenuItem (int id, const juce::String& text, bool ticked, std::function<void()> command);

    // The User submenu: at most userMenuLength entries a level.
    static constexpr int userMenuLength = 100;
    static constexpr int alertMargin = 120; // an alert box's text is this much narrower than the editor
    static constexpr int userIdBase = 10000, userIdCount = 10000, userOverflowIdBase = 100000;
    void addUserPresetItems (juce::PopupMenu& menu, int begin, int end, const juce::String& current);
    static int userPresetItemId (int index);
    static int userPresetIndexForId (int id); // -1 when the id is no user preset's

    KRVNProcessor& processor;
    FontPair fonts;    // the editor's own widgets and the look and feel
    FontPair kitFonts; // the kit widgets: knobs, TYPE, CAB
    std::unique_ptr<vesk::LookAndFeel> lookAndFeel;
    juce::Image wordmark;
    SceneImages sceneImages;
    Content content;
    motion::SunView sunView;
    motion::HazeView hazeView;
    motion::LogoView logoView;
    std::unique_ptr<krvnkit::RoomKnob> driveKnob, toneKnob, bodyKnob, cleanKnob, mixKnob;
    std::vector<std::unique_ptr<juce::SliderParameterAttachment>> attachments; // destroyed before the knobs
    std::unique_ptr<krvnkit::ChoiceKeys> typeKeys;
    vesk::DarkKey menuKey, saveKey, previousKey, nextKey, aKey, bKey, copyKey, undoKey, redoKey, settingsKey, helpKey;
    vesk::PresetField presetField;
    vesk::LedMeter inMeter, outMeter;
    vesk::EngageKey engageKey;
    krvnkit::FootKey cabKey;
    // TYPE, ENGAGE and CAB follow their parameters; destroyed before the controls.
    std::unique_ptr<juce::ParameterAttachment> typeAttachment, engageAttachment, cabAttachment;
    juce::TooltipWindow tooltipWindow;
    juce::RangedAudioParameter* bypassParameter = nullptr;
    std::atomic<bool> parametersChanged { true };
    juce::String learningParamID;
    double lastTickMs = 0.0, idleSeconds = 0.0, phase = 0.0, meterSeconds = 0.0, motionSeconds = 0.0;
    float heldLevel = 0.0f;
    float peaks[4] {};
    bool isIdle = false;
    bool meterTurn = false;
    SaveSize saveSize;
    bool ready = false;
    kelnotices::Overlay notices;
    zevavorevi::update::UpdateChecker updateChecker;
    vesk::DialogFolder dialogFolder; // outlives the dialog it follows
    std::unique_ptr<juce::FileChooser> fileChooser;
    bool dialogOpen = false;                                   // fileChooser's dialog is showing
    juce::Component::SafePointer<juce::Component> dialogShown; // what JUCE shows it from
    vesk::DialogThread dialogThread;                           // and the thread that shows it
    juce::Array<juce::File> userPresetFiles;
    // Alert boxes still open; they close with the editor rather than outlive it (and
    // the module, which the host may unload once the editor is gone).
    juce::Array<juce::Component::SafePointer<juce::AlertWindow>> alerts;
    vesk::QueuedInputWake queuedInputWake { *this };
    vesk::RepaintFallback repaintFallback { *this };
    vesk::KeyFocus keyFocus { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VeskEditor)
};
