/*
 * Builds the plug-in's editor: a fixed 960 x 600 Content painted with the face and carrying every
 * control, scaled as a whole by a transform to the window's width. Knobs, the type keys, ENGAGE
 * and CAB show their parameters through attachments, and user changes go back through the same
 * attachments as gestures so each is one undo step. Header keys report their names to
 * headerKeyClicked, which dispatches through face::headerKeys; Ctrl shortcuts reach undo and redo
 * in keyPressed. The window scale is read at construction and written to the settings file half a
 * second after the last resize, through the SaveSize timer. The destructor undoes the listeners,
 * callbacks and look-and-feel links the constructor set up.
 */
#include "editor/VeskEditor.h"

#include "processor/FactoryPresets.h"
#include "processor/UserPresets.h"
#include "editor/FacePlaces.h"
#include "editor/VeskEditorShared.h"
#include "editor/WindowScaleFile.h"

#include <algorithm>
#include <cmath>

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace face = vesk::face;
using face::bounds;

using namespace vesk::editortext;

namespace
{
juce::Colour accentColour() { return vesk::palette().accent; }

juce::File settingsFile() { return settingsFileOptions (settingsName).getDefaultFile(); }

// Whether ctrl and shift were held with the key being handled. On Windows JUCE reads them
// from the keyboard as it is when the key is handled: on a busy message thread a person's
// quick ctrl+z was handled after ctrl was let go and came as a bare z (the undo was lost).
// The thread's own key state goes with the key messages it has taken so far, so either
// one saying "held" counts.
enum class Modifier
{
    ctrl,
    shift
};

bool held (const juce::KeyPress& key, Modifier modifier)
{
    const bool ctrl = modifier == Modifier::ctrl;
#if JUCE_WINDOWS
    // The high bit of GetKeyState's result is set while the key is down.
    if ((GetKeyState (ctrl ? VK_CONTROL : VK_SHIFT) & 0x8000) != 0)
        return true;
#endif
    return ctrl ? key.getModifiers().isCtrlDown() : key.getModifiers().isShiftDown();
}

// Shows a parameter's value on its control from now on, starting with the current one;
// none when the tree lacks the parameter.
std::unique_ptr<juce::ParameterAttachment> attach (juce::RangedAudioParameter* parameter, std::function<void (float)> show)
{
    if (parameter == nullptr)
        return nullptr;
    auto attachment = std::make_unique<juce::ParameterAttachment> (*parameter, std::move (show));
    // Calls show with the parameter's current value, so the control starts in step with the
    // parameter instead of waiting for its first change.
    attachment->sendInitialUpdate();
    return attachment;
}

// Sets an on/off parameter to its other state, as one gesture.
void toggle (juce::ParameterAttachment& attachment, const juce::RangedAudioParameter& parameter)
{
    // Reads the normalised value: an off switch at 0 goes to normalised 1, which convertFrom0to1
    // turns into the parameter's real on value, and the reverse.
    attachment.setValueAsCompleteGesture (parameter.convertFrom0to1 (parameter.getValue() < 0.5f ? 1.0f : 0.0f));
}
} // namespace

juce::PropertiesFile::Options settingsFileOptions (juce::String applicationName)
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.folderName = makerName;
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    // With zero, each change to the properties file is written straight away rather than after a
    // delay.
    options.millisecondsBeforeSaving = 0;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

//==============================================================================
VeskEditor::Content::Content (VeskEditor& o) : owner (o) {}

void VeskEditor::Content::paint (juce::Graphics& g)
{
    vesk::paintFace (g, owner.sceneImages, owner.fonts, owner.wordmark);
}

TextRunList VeskEditor::Content::buildTitleRuns() const
{
    return vesk::buildTitleRuns (owner.fonts);
}

void VeskEditor::SaveSize::timerCallback()
{
    // One-shot: resized restarts the 500 ms timer on every size change, so a drag writes the scale
    // once, after it stops.
    stopTimer();
    if (callback)
        callback();
}

//==============================================================================
VeskEditor::VeskEditor (KRVNProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      content (*this),
      sunView (&sceneImages),
      hazeView (&sceneImages),
      logoView (&sceneImages, &fonts, "KIRVANE"),
      menuKey (&fonts, face::headerKey (face::HeaderAction::presetMenu)),
      saveKey (&fonts, face::headerKey (face::HeaderAction::save)),
      previousKey (&fonts, face::headerKey (face::HeaderAction::previousPreset)),
      nextKey (&fonts, face::headerKey (face::HeaderAction::nextPreset)),
      aKey (&fonts, face::headerKey (face::HeaderAction::selectA)),
      bKey (&fonts, face::headerKey (face::HeaderAction::selectB)),
      copyKey (&fonts, face::headerKey (face::HeaderAction::copyAToB)),
      undoKey (&fonts, face::headerKey (face::HeaderAction::undo)),
      redoKey (&fonts, face::headerKey (face::HeaderAction::redo)),
      settingsKey (&fonts, face::headerKey (face::HeaderAction::settingsMenu)),
      helpKey (&fonts, face::headerKey (face::HeaderAction::help)),
      presetField (&fonts),
      inMeter (&fonts, "IN"),
      outMeter (&fonts, "OUT"),
      engageKey (&fonts),
      cabKey (&kitFonts, kitStyle, accentColour(), true),
      tooltipWindow (this, 700),
      updateChecker ("KirvaneEffect", productVersion, *this, nullptr)
{
    sunView.setName ("sun");
    hazeView.setName ("haze");
    logoView.setName ("logo");
    for (juce::Component* view : { (juce::Component*) &sunView, (juce::Component*) &hazeView, (juce::Component*) &logoView })
    {
        // Opaque views tell JUCE nothing behind them needs painting; without click interception
        // their clicks reach whatever lies under them.
        view->setOpaque (true);
        view->setInterceptsMouseClicks (false, false);
    }

    cabKey.setButtonText ("CAB");
    cabKey.setName ("Cab");
    cabKey.setTitle ("Cab");

    // The typefaces and the wordmark come from the embedded resources.
    // Characters the typefaces lack (other scripts in preset names) come from a system typeface.
    fonts = vesk::embeddedFonts();
    // The kit controls get their own copy of the fonts through kitFonts.
    kitFonts = fonts;

    if (const auto r = findEmbeddedResource ("kel-samples-wordmark-white.png"); r.data != nullptr && r.size > 0)
        wordmark = juce::ImageCache::getFromMemory (r.data, r.size);

    // The look-and-feel gets its own copy of the fonts, so the editor's fonts stay usable.
    lookAndFeel = std::make_unique<vesk::LookAndFeel> (FontPair (fonts));
    setLookAndFeel (lookAndFeel.get());
    tooltipWindow.setLookAndFeel (lookAndFeel.get());

    addAndMakeVisible (content);
    // Content always keeps the design size; resized scales it to the window with a transform
    // rather than changing these bounds.
    content.setBounds (0, 0, designWidth, designHeight);
    content.setOpaque (true);

    content.addAndMakeVisible (sunView);
    content.addAndMakeVisible (hazeView);
    content.addAndMakeVisible (logoView);
    sunView.setBounds (bounds (face::sun));
    hazeView.setBounds (bounds (face::haze));
    logoView.setBounds (bounds (face::logo));

    const auto place = [this] (std::unique_ptr<krvnkit::RoomKnob>& slot, const char* paramID, const face::Knob& k,
                               juce::String tooltip) {
        addKnob (slot, paramID, k.kind, k.caption, k.diameter, { k.centre.x, k.centre.y }, tooltip);
    };
    place (driveKnob, krvn::ids::drive, face::drive,
           "DRIVE\nHow hard the pedal is pushed: a clean boost at 0, a low-gain crunch at 40 %, saturated at 100 %. "
           "The level stays matched to your dry signal.");
    place (toneKnob, krvn::ids::tone, face::tone,
           "TONE\nThe top end after the drive: dark (800 Hz) to bright (10 kHz). Lower it for the classic mid hump.");
    place (bodyKnob, krvn::ids::body, face::body,
           "BODY\nHow much rounder, thicker saturation joins the grit, 0 to 100 %.");
    place (cleanKnob, krvn::ids::clean, face::clean,
           "CLEAN\nYour clean signal blended in under the drive, before TONE: keeps the pick attack and the low end.");
    place (mixKnob, krvn::ids::mix, face::mix,
           "MIX\nThe overdrive against your untouched signal. 0 to 100 %.");

    auto percent = [] (double v) { return percentText ((float) v); };
    struct TextSet
    {
        krvnkit::RoomKnob* knob;
        juce::String (*readout) (float);
        const char* low;
        const char* high;
    };
    // Four knobs get a readout text and two range captions; MIX gets only the percent value text
    // below.
    for (const auto& t : { TextSet { driveKnob.get(), driveText, "0", "100" },
                           TextSet { toneKnob.get(), toneText, "DARK", "BRIGHT" },
                           TextSet { bodyKnob.get(), bodyText, "GRIT", "THICK" },
                           TextSet { cleanKnob.get(), cleanText, "0", "100" } })
    {
        t.knob->valueText = percent;
        t.knob->readoutText = [f = t.readout] (double v) { return f ((float) v); };
        t.knob->lowCaption = t.low;
        t.knob->highCaption = t.high;
    }
    mixKnob->valueText = percent;

    typeKeys = std::make_unique<krvnkit::ChoiceKeys> (&kitFonts, kitStyle, "Type",
                                                      juce::StringArray { "MID", "OPEN", "BOOST" }, accentColour());
    typeKeys->keyTooltips = juce::StringArray {
        "MID\nThe classic mid-hump overdrive: tight lows, a pushed midrange, soft clipping.",
        "OPEN\nAmp-like breakup with the low end kept clean under it, so full chords keep their bottom.",
        "BOOST\nThe tight boost for a high-gain amp after it: the lows cut before the drive, less gain."
    };
    typeKeys->setTooltip ("TYPE\nThe pedal's voicing.");
    typeKeys->setBounds (bounds (face::typeKeys));
    typeKeys->onChange = [this] (int index) {
        // A gesture of its own for every change, as each is one undo step.
        if (typeAttachment != nullptr)
        {
            typeAttachment->beginGesture();
            typeAttachment->setValueAsPartOfGesture ((float) index);
            typeAttachment->endGesture();
        }
        // Refreshes the header, which may show state that the type change affects.
        refreshHeader();
    };
    typeKeys->onRightClick = [this] (const juce::MouseEvent&) { showMidiLearnMenu (krvn::ids::type); };
    content.addAndMakeVisible (*typeKeys);

    struct HeaderKey
    {
        vesk::DarkKey& key;
        face::HeaderAction action;
        const char* tooltip;
    };
    const HeaderKey headerKeys[] = {
        { menuKey, face::HeaderAction::presetMenu, "MENU\nPresets, reset to default, save and load preset files, check for updates." },
        { saveKey, face::HeaderAction::save, "SAVE\nSave these settings as a preset file." },
        { previousKey, face::HeaderAction::previousPreset, "PREVIOUS PRESET" },
        { nextKey, face::HeaderAction::nextPreset, "NEXT PRESET" },
        { aKey, face::HeaderAction::selectA, "A\nEdit settings A." },
        { bKey, face::HeaderAction::selectB, "B\nEdit settings B." },
        { copyKey, face::HeaderAction::copyAToB, "A>B\nOn A: copy A to B. On B: copy A over these settings." },
        { undoKey, face::HeaderAction::undo, "UNDO\nCtrl+Z" },
        { redoKey, face::HeaderAction::redo, "REDO\nCtrl+Shift+Z or Ctrl+Y" },
        { settingsKey, face::HeaderAction::settingsMenu, "SETTINGS\nWindow size, MIDI, notices, about." },
        { helpKey, face::HeaderAction::help, "HELP\nOpens the manual." },
    };
    for (const auto& h : headerKeys)
    {
        content.addAndMakeVisible (h.key);
        // The key is captured by reference, which stays valid because each key is a member of the
        // editor.
        h.key.onClick = [this, &key = h.key] { headerKeyClicked (key.getName()); };
    }
    for (const auto& h : headerKeys)
        h.key.setBounds (bounds (face::headerKey (h.action).bounds));
    content.addAndMakeVisible (presetField);
    presetField.onClick = [this] { showPresetMenu (false, presetField); };
    for (const auto& h : headerKeys)
        h.key.setTooltip (h.tooltip);
    presetField.setTooltip ("PRESET\nThe preset these settings came from. Click for the list.");
    presetField.setBounds (bounds (face::presetField));

    content.addAndMakeVisible (inMeter);
    inMeter.setBounds (bounds (face::inMeter));
    content.addAndMakeVisible (outMeter);
    outMeter.setBounds (bounds (face::outMeter));

    content.addAndMakeVisible (engageKey);
    engageKey.setBounds (bounds (face::engageKey));
    // engageAttachment is non-null only when bypassParameter was found, so toggle never
    // dereferences a null parameter.
    engageKey.onClick = [this] {
        if (engageAttachment == nullptr)
            return;
        toggle (*engageAttachment, *bypassParameter);
        refreshHeader();
    };
    engageKey.onRightClick = [this] (const juce::MouseEvent&) { showMidiLearnMenu (krvn::ids::bypass); };
    engageKey.setTooltip ("ENGAGE\nThe effect on or off (the host's bypass).");
    bypassParameter = processor.apvts.getParameter (krvn::ids::bypass);

    content.addAndMakeVisible (cabKey);
    cabKey.setBounds (bounds (face::cabKey));
    cabKey.onClick = [this] {
        // As for ENGAGE, a non-null cabAttachment means the cab parameter exists.
        if (cabAttachment != nullptr)
            toggle (*cabAttachment, *processor.apvts.getParameter (krvn::ids::cab));
        refreshHeader();
    };
    cabKey.onRightClick = [this] (const juce::MouseEvent&) { showMidiLearnMenu (krvn::ids::cab); };
    cabKey.setTooltip ("CAB\nA guitar speaker after the pedal, for a DI with no amp after it. "
                       "Leave it off in front of an amp.");

    // The editor hears every parameter change; the destructor removes it from each again.
    for (auto* parameter : processor.getParameters())
        parameter->addListener (this);

    setWantsKeyboardFocus (true);
    processor.midiLearn.onChange = [this] { midiLearnStateChanged(); };
    setOpaque (true);

    setResizable (true, false);
    // The 1.6 aspect ratio is 960 over 600, so the content transform fills the window exactly at
    // every allowed size.
    setResizeLimits (720, 450, 1920, 1200);
    if (auto* sizeLimits = getConstrainer())
        sizeLimits->setFixedAspectRatio (1.6);

    const auto& palette = vesk::palette();
    notices.cardColour = palette.window;
    notices.textColour = palette.textBright;
    notices.buttonColour = palette.textBright;
    notices.fieldColour = palette.surface;
    notices.repaint();
    // Added hidden; it covers the editor only once show is called.
    addChildComponent (notices);

    // TYPE, ENGAGE and CAB show their parameters through attachments, as the knobs do;
    // each repaints only when its value changes.
    typeAttachment = attach (processor.apvts.getParameter (krvn::ids::type), [this] (float value) {
        // Rounds and clamps into the labels: with three labels, 2.6 rounds to 3 and is clamped to
        // 2; with none, the upper bound is 0.
        const int type = juce::jlimit (0, juce::jmax (0, typeKeys->labels.size() - 1), juce::roundToInt (value));
        if (type != typeKeys->selected)
        {
            typeKeys->selected = type;
            typeKeys->repaint();
        }
    });
    engageAttachment = attach (bypassParameter, [this] (float bypassed) {
        // ENGAGE is lit when the effect is not bypassed.
        const bool lit = bypassed < 0.5f;
        if (lit != engageKey.lit)
        {
            engageKey.lit = lit;
            engageKey.repaint();
        }
    });
    cabAttachment = attach (processor.apvts.getParameter (krvn::ids::cab), [this] (float on) {
        // dontSendNotification keeps this display update from firing the key's onClick and
        // toggling the parameter back.
        if (cabKey.getToggleState() != (on > 0.5f))
            cabKey.setToggleState (on > 0.5f, juce::dontSendNotification);
    });

    refreshHeader();

    // The opening size never writes the settings file: ready is still false here.
    const float s = readStoredWindowScale (settingsFile());
    // setSize calls resized, which sees ready still false and starts no save timer.
    setSize (juce::roundToInt (designWidth * s), juce::roundToInt (designHeight * s));

    saveSize.callback = [this] { saveWindowScale(); };
    // From here on, each resize schedules a save of the window scale.
    ready = true;
    updateFrameRate();
}

VeskEditor::~VeskEditor()
{
    // Both timers stop first, so no callback runs on a half-destroyed editor.
    saveSize.stopTimer();
    stopTimer();

    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);

    // The callback goes first, so the cancellation calls back into nothing.
    processor.midiLearn.onChange = nullptr;
    if (processor.midiLearn.state != MidiLearnManager::Idle)
        processor.midiLearn.cancelLearning();

    // Open alert windows belong to the editor and are deleted here; a SafePointer whose window is
    // already gone gives null, and deleting null does nothing.
    for (auto& alert : alerts)
        delete alert.getComponent();
    alerts.clear();
    releaseFileChooser();

    // Both users are detached before the lookAndFeel member is destroyed after this body, so no
    // component points at a deleted look-and-feel.
    tooltipWindow.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

// Creates a knob in its slot and wires it up; when the parameter is missing the knob still shows,
// without an attachment, but keeps its MIDI-learn menu.
void VeskEditor::addKnob (std::unique_ptr<krvnkit::RoomKnob>& slot, const char* paramID, int kind, juce::String caption,
                          float size, juce::Point<int> centre, juce::String tooltip)
{
    slot = std::make_unique<krvnkit::RoomKnob> (&kitFonts, kitStyle, kind, caption, accentColour(), centre.toFloat(), size);
    auto& knob = *slot;
    knob.setTooltip (tooltip);
    knob.undoHistory = &processor.undoHistory;

    if (auto* parameter = processor.apvts.getParameter (paramID))
    {
        attachments.push_back (std::make_unique<juce::SliderParameterAttachment> (*parameter, knob, nullptr));
        // Alt plus double-click returns the knob to the parameter's default, converted from its
        // normalised form into the knob's range.
        knob.setDoubleClickReturnValue (true, parameter->convertFrom0to1 (parameter->getDefaultValue()),
                                        juce::ModifierKeys::altModifier);
    }

    const juce::String id (paramID);
    knob.onRightClick = [this, id] (const juce::MouseEvent&) { showMidiLearnMenu (id); };
    content.addAndMakeVisible (knob);
}

//==============================================================================
void VeskEditor::resized()
{
    // At a width of 1440 the scale is 1.5, and the fixed aspect ratio gives a height of 900.
    const float s = (float) getWidth() / (float) designWidth;
    content.setTransform (juce::AffineTransform::scale (s));
    notices.setBounds (getLocalBounds());
    // Menus scale with the window but stay readable and bounded: a width of 720 gives 0.75, one of
    // 1920 gives 2.0, clamped to 1.5.
    lookAndFeel->uiScale = juce::jlimit (0.75f, 1.5f, s);
    if (ready)
        saveSize.startTimer (500);
    updateFrameRate();
}

void VeskEditor::saveWindowScale()
{
    // A failed write is not reported: the scale is simply not remembered.
    (void) storeWindowScale (settingsFile(), (float) getWidth() / (float) designWidth);
}

//==============================================================================
// Header keys, keyboard and preset stepping

juce::String VeskEditor::currentPresetName() const
{
    const auto preset = processor.getCurrentPreset();
    // A user preset shows its own name; a factory preset shows its program name.
    return preset.isUser() ? preset.userName : processor.getProgramName (preset.program);
}

void VeskEditor::headerKeyClicked (const juce::String& name)
{
    // The key's name selects the action from face::headerKeys; a name with no match runs nothing,
    // but the header is still refreshed below.
    for (const auto& key : face::headerKeys)
    {
        if (name != key.name)
            continue;
        switch (key.action)
        {
            case face::HeaderAction::presetMenu: showPresetMenu (true, menuKey); break;
            case face::HeaderAction::save: savePresetAs(); break;
            case face::HeaderAction::previousPreset: stepPreset (-1); break;
            case face::HeaderAction::nextPreset: stepPreset (1); break;
            case face::HeaderAction::selectA: processor.selectCompareSlot (0); break;
            case face::HeaderAction::selectB: processor.selectCompareSlot (1); break;
            case face::HeaderAction::copyAToB: processor.copyAToB(); break;
            case face::HeaderAction::undo: processor.undoHistory.undo(); break;
            case face::HeaderAction::redo: processor.undoHistory.redo(); break;
            case face::HeaderAction::settingsMenu: showSettingsMenu(); break;
            case face::HeaderAction::help:
                juce::URL (juce::String ("https://") + makerWebAddress + "/tavelorn-kirvane-manual").launchInDefaultBrowser();
                break;
        }
        break;
    }

    refreshHeader();
}

bool VeskEditor::keyPressed (const juce::KeyPress& key)
{
    // Escape is taken only while a parameter is being learned; otherwise it stays free for the
    // host or other components.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && learningParamID.isNotEmpty())
    {
        learningParamID.clear();
        if (processor.midiLearn.state != MidiLearnManager::Idle)
            processor.midiLearn.cancelLearning();
        return true;
    }

    // Keys without Ctrl are handed back so the host can use them.
    if (! held (key, Modifier::ctrl))
        return false;

    const int code = key.getKeyCode();
    // Both cases are checked because the key code follows the character typed.
    if (code == 'Z' || code == 'z')
    {
        if (held (key, Modifier::shift))
            processor.undoHistory.redo();
        else
            processor.undoHistory.undo();
    }
    else if (code == 'Y' || code == 'y')
    {
        processor.undoHistory.redo();
    }
    else
    {
        return false;
    }

    refreshHeader();
    return true;
}

void VeskEditor::stepPreset (int delta)
{
    // Steps through the factory presets in display order, wrapping at both ends.
    const auto& order = presetDisplayOrder();
    const int n = (int) order.size();
    if (n == 0)
        return;

    const auto preset = processor.getCurrentPreset();
    int target;
    if (preset.isUser())
    {
        // From a user preset, next goes to the first entry and previous to the last.
        target = delta >= 1 ? order.front() : order.back();
    }
    else
    {
        const int current = preset.program;
        // A current program missing from the order counts as the first entry.
        int d = 0;
        for (int i = 0; i < n; ++i)
            if (order[(size_t) i] == current)
            {
                d = i;
                break;
            }
        // Wraps in both directions: with five entries, d 0 and delta -1 give (5 + (-1 % 5)) % 5 =
        // 4, the last; d 4 and delta 1 give 0, the first.
        target = order[(size_t) ((n + (delta + d) % n) % n)];
    }

    processor.selectProgram (target);
    refreshHeader();
}
