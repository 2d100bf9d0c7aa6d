#include "editor/VeskEditor.h"

#include "KirvaneBuildSettings.h"
#include "processor/FactoryPresets.h"
#include "processor/UserPresets.h"
#include "editor/FacePlaces.h"
#include "editor/WindowScaleFile.h"

#include <algorithm>
#include <cmath>

namespace face = vesk::face;
using face::bounds;

namespace
{
constexpr int designWidth = face::width;
constexpr int designHeight = face::height;
constexpr float minScale = 0.75f;
constexpr float maxScale = 2.0f;
constexpr int kitStyle = veskkit::editorStyle;
constexpr const char* settingsName = "KirvaneEffect";
constexpr const char* productName = "Tavelorn Kirvane";
constexpr const char* productVersion = "1.0.0";
constexpr const char* makerName = "Kel Samples";
constexpr const char* makerWebAddress = krvn::build::makerWebAddress; // a build setting
constexpr const char* presetPattern = "*.kirvanepreset";

juce::Colour accentColour() { return vesk::palette().accent; }

juce::File settingsFile() { return settingsFileOptions (settingsName).getDefaultFile(); }
} // namespace

juce::PropertiesFile::Options settingsFileOptions (juce::String applicationName)
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.folderName = makerName;
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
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
        view->setOpaque (true);
        view->setInterceptsMouseClicks (false, false);
    }

    cabKey.setButtonText ("CAB");
    cabKey.setName ("Cab");
    cabKey.setTitle ("Cab");

    // The typefaces and the wordmark come from the embedded resources.
    // Characters the typefaces lack (other scripts in preset names) come from a system typeface.
    auto typeface = [] (const char* fileName, bool bold) -> juce::Typeface::Ptr {
        const auto r = findEmbeddedResource (fileName);
        if (r.data == nullptr || r.size <= 0)
            return nullptr;
        return vesk::createTypefaceWithFallback (r.data, (size_t) r.size, bold);
    };
    fonts.regular = typeface ("DMSans-Regular.ttf", false);
    fonts.bold = typeface ("DMSans-Bold.ttf", true);
    kitFonts = fonts;

    if (const auto r = findEmbeddedResource ("kel-samples-wordmark-white.png"); r.data != nullptr && r.size > 0)
        wordmark = juce::ImageCache::getFromMemory (r.data, r.size);

    lookAndFeel = std::make_unique<vesk::LookAndFeel> (FontPair (fonts));
    setLookAndFeel (lookAndFeel.get());
    tooltipWindow.setLookAndFeel (lookAndFeel.get());

    addAndMakeVisible (content);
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
        if (auto* parameter = processor.apvts.getParameter (krvn::ids::type))
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) index));
            parameter->endChangeGesture();
        }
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
    engageKey.onClick = [this] {
        if (bypassParameter == nullptr)
            return;
        toggleParameter (bypassParameter);
        refreshHeader();
    };
    engageKey.onRightClick = [this] (const juce::MouseEvent&) { showMidiLearnMenu (krvn::ids::bypass); };
    engageKey.setTooltip ("ENGAGE\nThe effect on or off (the host's bypass).");
    bypassParameter = processor.apvts.getParameter (krvn::ids::bypass);

    content.addAndMakeVisible (cabKey);
    cabKey.setBounds (bounds (face::cabKey));
    cabKey.onClick = [this] {
        if (auto* parameter = processor.apvts.getParameter (krvn::ids::cab))
            toggleParameter (parameter);
        refreshHeader();
    };
    cabKey.onRightClick = [this] (const juce::MouseEvent&) { showMidiLearnMenu (krvn::ids::cab); };
    cabKey.setTooltip ("CAB\nA guitar speaker after the pedal, for a DI with no amp after it. "
                       "Leave it off in front of an amp.");

    for (auto* parameter : processor.getParameters())
        parameter->addListener (this);

    setWantsKeyboardFocus (true);
    processor.midiLearn.onChange = [this] { midiLearnStateChanged(); };
    setOpaque (true);

    setResizable (true, false);
    setResizeLimits (720, 450, 1920, 1200);
    if (auto* sizeLimits = getConstrainer())
        sizeLimits->setFixedAspectRatio (1.6);

    const auto& palette = vesk::palette();
    notices.cardColour = palette.window;
    notices.textColour = palette.textBright;
    notices.buttonColour = palette.textBright;
    notices.fieldColour = palette.surface;
    notices.repaint();
    addChildComponent (notices);

    refreshHeader();

    // The opening size never writes the settings file: ready is still false here.
    const float s = readStoredWindowScale (settingsFile());
    setSize (juce::roundToInt (designWidth * s), juce::roundToInt (designHeight * s));

    saveSize.callback = [this] { saveWindowScale(); };
    ready = true;
    updateFrameRate();
}

VeskEditor::~VeskEditor()
{
    saveSize.stopTimer();
    stopTimer();

    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);

    // The callback goes first, so the cancellation calls back into nothing.
    processor.midiLearn.onChange = nullptr;
    if (processor.midiLearn.state != MidiLearnManager::Idle)
        processor.midiLearn.cancelLearning();

    for (auto& alert : alerts)
        delete alert.getComponent();
    alerts.clear();

    tooltipWindow.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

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
        knob.setDoubleClickReturnValue (true, parameter->convertFrom0to1 (parameter->getDefaultValue()),
                                        juce::ModifierKeys::altModifier);
    }

    const juce::String id (paramID);
    knob.onRightClick = [this, id] (const juce::MouseEvent&) { showMidiLearnMenu (id); };
    content.addAndMakeVisible (knob);
}

void VeskEditor::toggleParameter (juce::RangedAudioParameter* parameter)
{
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->getValue() < 0.5f ? 1.0f : 0.0f);
    parameter->endChangeGesture();
}

//==============================================================================
void VeskEditor::resized()
{
    const float s = (float) getWidth() / (float) designWidth;
    content.setTransform (juce::AffineTransform::scale (s));
    notices.setBounds (getLocalBounds());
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
// Frame timer and header refresh

void VeskEditor::visibilityChanged() { updateFrameRate(); }
void VeskEditor::parentHierarchyChanged() { updateFrameRate(); }

void VeskEditor::updateFrameRate()
{
    if (! isShowing())
    {
        stopTimer();
        return;
    }

    const float physical = juce::Component::getApproximateScaleFactorForComponent (this)
                           * ((float) getWidth() / (float) designWidth);
    const int rate = isIdle ? 4 : (physical > 1.5f ? 15 : 30);
    const int interval = 1000 / rate;
    if (getTimerInterval() < 1 || getTimerInterval() != interval)
        startTimer (interval);
}

void VeskEditor::parameterValueChanged (int, float)
{
    parametersChanged.exchange (true);
}

void VeskEditor::timerCallback()
{
    constexpr float quiet = 3.16e-4f;

    const double now = juce::Time::getMillisecondCounterHiRes();
    double dt = 1.0 / 30.0;
    if (lastTickMs > 0.0)
        dt = juce::jlimit (0.0, 0.25, (now - lastTickMs) / 1000.0);
    lastTickMs = now;

    for (int c = 0; c < 2; ++c)
    {
        peaks[c] = juce::jmax (peaks[c], processor.engine.inputPeak[c].exchange (0.0f));
        peaks[2 + c] = juce::jmax (peaks[2 + c], processor.engine.outputPeak[c].exchange (0.0f));
    }
    meterSeconds += dt;
    motionSeconds += dt;

    const float inPeak = juce::jmax (peaks[0], peaks[1]);
    const float outPeak = juce::jmax (peaks[2], peaks[3]);

    const int interval = getTimerInterval();
    const bool alternate = ! isIdle && interval >= 1 && interval <= 49;
    const bool turn = meterTurn;
    meterTurn = ! turn;

    if (! turn || ! alternate)
    {
        heldLevel = juce::jmax (heldLevel * (float) std::exp (-motionSeconds / 0.3), outPeak);
        const auto s = processor.getParameterSnapshot();
        const float m = s.bypass ? 0.0f : juce::jlimit (0.0f, 1.0f, s.mix);
        const float dB = heldLevel > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (heldLevel)) : -100.0f;
        const float a = juce::jlimit (0.0f, 1.0f, (dB + 42.0f) / 36.0f) * m;
        const float haze = (juce::jlimit (0.0f, 1.0f, s.drive) * 0.88f + 0.12f) * a;
        const float sun = a * 0.75f + 0.25f;

        phase = motionSeconds * 1.25 + phase;
        if (phase > 1000000.0)
            phase -= std::floor (phase);
        hazeView.setLevel (haze, phase);

        const int f = juce::roundToInt (juce::jlimit (0.0f, 1.0f, sun) * 24.0f);
        if (f != sunView.frame)
        {
            sunView.frame = f;
            sunView.repaint();
        }
        const int g = juce::roundToInt (juce::jlimit (0.0f, 1.0f, a) * 8.0f);
        if (g != logoView.frame)
        {
            logoView.frame = g;
            logoView.repaint();
        }
        motionSeconds = 0.0;
    }

    if (turn || ! alternate)
    {
        inMeter.setLevels (peaks[0], peaks[1], meterSeconds);
        outMeter.setLevels (peaks[2], peaks[3], meterSeconds);
        for (auto& p : peaks)
            p = 0.0f;
        meterSeconds = 0.0;
    }

    if (outPeak > quiet || inPeak > quiet)
        idleSeconds = 0.0;
    else
        idleSeconds += dt;
    const bool idle = idleSeconds > 1.0 && heldLevel < quiet;
    if (idle != isIdle)
    {
        isIdle = idle;
        updateFrameRate();
    }

    krvnkit::RoomKnob* const knobs[] = { driveKnob.get(), toneKnob.get(), bodyKnob.get(), cleanKnob.get(), mixKnob.get() };
    if (parametersChanged.exchange (false))
        for (auto* knob : knobs)
            knob->repaint();

    refreshHeader();

    const char* const knobIDs[] = { krvn::ids::drive, krvn::ids::tone, krvn::ids::body, krvn::ids::clean, krvn::ids::mix };
    const bool learning = learningParamID.isNotEmpty() && processor.midiLearn.state != MidiLearnManager::Assigned;
    for (int i = 0; i < 5; ++i)
    {
        const bool lit = learning && learningParamID == knobIDs[i];
        if (lit != knobs[i]->learnHighlight)
        {
            knobs[i]->learnHighlight = lit;
            knobs[i]->repaint();
        }
    }
}

void VeskEditor::refreshHeader()
{
    const bool slotB = processor.compareSlot.load() == 1;
    if (aKey.active != ! slotB || bKey.active != slotB)
    {
        aKey.active = ! slotB;
        bKey.active = slotB;
        aKey.repaint();
        bKey.repaint();
    }

    auto& history = processor.undoHistory;
    undoKey.setEnabled (history.findUndoTarget() >= 0);
    redoKey.setEnabled (! history.redoStack.empty() && history.capture() == history.current);

    // Program and name read together: a host may change programs on its own thread.
    const auto preset = processor.getCurrentPreset();
    const juce::String badge = preset.isUser() ? "USER" : "FACTORY";
    const auto name = preset.isUser() ? preset.userName : processor.getProgramName (preset.program);
    if (name != presetField.presetName || badge != presetField.badge)
    {
        presetField.presetName = name;
        presetField.badge = badge;
        presetField.repaint();
    }

    const bool lit = bypassParameter == nullptr || bypassParameter->getValue() < 0.5f;
    if (lit != engageKey.lit)
    {
        engageKey.lit = lit;
        engageKey.repaint();
    }

    const auto s = processor.getParameterSnapshot();
    if (cabKey.getToggleState() != s.cab)
        cabKey.setToggleState (s.cab, juce::dontSendNotification);

    const int type = juce::jlimit (0, juce::jmax (0, typeKeys->labels.size() - 1), s.type);
    if (type != typeKeys->selected)
    {
        typeKeys->selected = type;
        typeKeys->repaint();
    }
}

//==============================================================================
// Header keys, keyboard and preset stepping

juce::String VeskEditor::currentPresetName() const
{
    const auto preset = processor.getCurrentPreset();
    return preset.isUser() ? preset.userName : processor.getProgramName (preset.program);
}

void VeskEditor::headerKeyClicked (const juce::String& name)
{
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
    if (key.getKeyCode() == juce::KeyPress::escapeKey && learningParamID.isNotEmpty())
    {
        learningParamID.clear();
        if (processor.midiLearn.state != MidiLearnManager::Idle)
            processor.midiLearn.cancelLearning();
        return true;
    }

    if (! key.getModifiers().isCtrlDown())
        return false;

    const int code = key.getKeyCode();
    if (code == 'Z' || code == 'z')
    {
        if (key.getModifiers().isShiftDown())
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
    const auto& order = presetDisplayOrder();
    const int n = (int) order.size();
    if (n == 0)
        return;

    const auto preset = processor.getCurrentPreset();
    int target;
    if (preset.isUser())
    {
        target = delta >= 1 ? order.front() : order.back();
    }
    else
    {
        const int current = preset.program;
        int d = 0;
        for (int i = 0; i < n; ++i)
            if (order[(size_t) i] == current)
            {
                d = i;
                break;
            }
        target = order[(size_t) ((n + (delta + d) % n) % n)];
    }

    processor.selectProgram (target);
    refreshHeader();
}

//==============================================================================
// Preset menu and preset file dialogs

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
        if (category.isEmpty())
        {
            menu.addItem (i + 1, name, true, ticked);
            continue;
        }

        int c = categories.indexOf (category);
        if (c < 0)
        {
            categories.add (category);
            submenus.emplace_back();
            c = categories.size() - 1;
        }
        submenus[(size_t) c].addItem (i + 1, name.fromFirstOccurrenceOf (" / ", false, false), true, ticked);
    }

    menu.addSeparator();
    for (int c = 0; c < categories.size(); ++c)
        menu.addSubMenu (categories[c], submenus[(size_t) c], true);

    auto files = userPresetFolder().findChildFiles (juce::File::findFiles, false, presetPattern);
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
        menu.addItem (20001, "Reset to default");
        menu.addItem (20002, juce::String::fromUTF8 ("Save preset\xe2\x80\xa6"));
        menu.addItem (20003, juce::String::fromUTF8 ("Load preset\xe2\x80\xa6"));
        menu.addItem (20004, "Open presets folder");
        menu.addSeparator();
        menu.addItem (20005, juce::String::fromUTF8 ("Check for updates\xe2\x80\xa6"));
    }
    return menu;
}

// A menu longer than the screen shows only a scroll arrow, so a large folder is split
// into submenus of consecutive files, each titled by its first and last name; a folder
// of up to userMenuLength files keeps its one plain list.
void VeskEditor::addUserPresetItems (juce::PopupMenu& menu, int begin, int end, const juce::String& current) const
{
    const int count = end - begin;
    if (count <= userMenuLength)
    {
        for (int i = begin; i < end; ++i)
        {
            const auto name = presetNameOfFile (userPresetFiles[i]);
            menu.addItem (userPresetItemId (i), name, true, name == current);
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
    juce::Component::SafePointer<VeskEditor> self (this);
    buildPresetMenu (withFileActions).showMenuAsync (menuOptionsFor (target), [self] (int id) {
        if (self != nullptr)
            self->handlePresetMenuResult (id);
    });
}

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
    {
        processor.selectProgram (id - 1);
    }
    else if (id == 20001)
    {
        processor.resetToDefault();
    }
    else if (id == 20002)
    {
        savePresetAs();
    }
    else if (id == 20003)
    {
        launchFileChooser ({ "Load preset", 5, presetPattern, createUserPresetFolder() },
                           [this] (const juce::File& file) { loadPresetFile (file); });
    }
    else if (id == 20004)
    {
        createUserPresetFolder().startAsProcess();
    }
    else if (id == 20005)
    {
        updateChecker.checkForUpdates();
    }

    refreshHeader();
}

void VeskEditor::launchFileChooser (const FileChooserRequest& request, std::function<void (const juce::File&)> onChosen)
{
    fileChooser.reset();
    fileChooser = std::make_unique<juce::FileChooser> (request.title, request.initialFile, request.filePatterns, true,
                                                       false, nullptr);

    juce::Component::SafePointer<VeskEditor> self (this);
    fileChooser->launchAsync (request.flags, [self, onChosen] (const juce::FileChooser& chooser) {
        const auto file = chooser.getResult();
        if (self == nullptr || file == juce::File())
            return;
        onChosen (file);
    });
}

void VeskEditor::savePresetAs()
{
    const FileChooserRequest request {
        "Save preset", 134, presetPattern,
        createUserPresetFolder().getChildFile (presetNameFromTitle (currentPresetName()) + ".kirvanepreset")
    };
    launchFileChooser (request, [this] (const juce::File& file) { saveChosenPreset (file); });
}

void VeskEditor::saveChosenPreset (const juce::File& file)
{
    // The dialog asks before replacing the name it returns; the save may add the preset
    // extension to it, and a file of that final name is asked about here.
    const auto target = userPresetFileFor (file);
    if (target != file && target.existsAsFile())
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
    box->enterModalState (true, juce::ModalCallbackFunction::create ([onReplace] (int answer) {
                              if (answer == 1)
                                  onReplace();
                          }),
                          true);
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
    box->enterModalState (true, nullptr, true);
}

// A box in the editor's look, closed with the editor if it is still open then.
juce::AlertWindow* VeskEditor::openAlert (const juce::String& title, const juce::String& message)
{
    auto* box = new juce::AlertWindow (title, message, juce::MessageBoxIconType::NoIcon, this);
    box->setLookAndFeel (lookAndFeel.get());
    alerts.removeIf ([] (const auto& alert) { return alert == nullptr; });
    alerts.add (box);
    return box;
}

//==============================================================================
// Settings, About and MIDI-learn menus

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
