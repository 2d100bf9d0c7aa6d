/*
 * Runs the drive effect for a mono or stereo bus, keeps track of the current preset, and works
 * around values JUCE's VST3 wrapper holds after a host's program change. Each block reads every
 * parameter's raw atomic into a ParameterSnapshot and hands it to DriveEngine, after MIDI learn
 * has applied its values. The factory program and the user preset name are written together under
 * presetLock and turned into undo labels ("user:" or "program:") that UndoHistory stores and
 * restores through the hooks set in the constructor. HeldValueWatcher marks held parameters that
 * change before the block ends; processBlock requeues them and clears the held mask.
 */
#include "processor/PluginProcessor.h"

#include "editor/VeskEditor.h"
#include "processor/FactoryPresets.h"

const juce::Identifier KRVNProcessor::programProperty { "program" };

KRVNProcessor::KRVNProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "KirvaneEffect", createParameterLayout()),
      midiLearn (apvts)
{
    // Every parameter is registered with the undo history in getParameters() order.
    for (auto* parameter : getParameters())
        undoHistory.addParameter (*parameter);

    namespace ids = krvn::ids;
    // Raw atomic pointers let the audio thread read values without locks for as long as apvts
    // lives.
    driveValue = apvts.getRawParameterValue (ids::drive);
    toneValue = apvts.getRawParameterValue (ids::tone);
    bodyValue = apvts.getRawParameterValue (ids::body);
    cleanValue = apvts.getRawParameterValue (ids::clean);
    typeValue = apvts.getRawParameterValue (ids::type);
    cabValue = apvts.getRawParameterValue (ids::cab);
    mixValue = apvts.getRawParameterValue (ids::mix);
    inputValue = apvts.getRawParameterValue (ids::input);
    outputValue = apvts.getRawParameterValue (ids::output);
    bypassValue = apvts.getRawParameterValue (ids::bypass);

    setLatencySamples (0);

    undoHistory.operationLock = &stateLock;
    // These hooks let each undo step carry the preset label and put it back when the step is
    // applied.
    undoHistory.describe = [this] { return describeState(); };
    undoHistory.restoreLabel = [this] (const juce::String& label) { restoreStateLabel (label); };

    jassert (getParameters().size() <= 32); // one bit each in heldForHost and staleForHost
    // The watcher hears each parameter change, from whichever thread makes it.
    for (auto* parameter : getParameters())
        parameter->addListener (&heldValueWatcher);
}

KRVNProcessor::~KRVNProcessor()
{
    for (auto* parameter : getParameters())
        parameter->removeListener (&heldValueWatcher);
}

thread_local bool KRVNProcessor::makingOwnChange = false;

void KRVNProcessor::HeldValueWatcher::parameterValueChanged (int index, float newValue)
{
    // Changes requeueForHost makes are ignored, so a requeue never marks itself stale; being
    // thread_local, the flag still lets changes on other threads through. Indices from 32 up have
    // no bit.
    if (makingOwnChange || (unsigned) index >= 32u)
        return;

    const auto bit = std::uint32_t { 1 } << index;
    // Only a held parameter moved to something other than its pre-program value goes stale: with
    // drive held at a pre-program value of 0.4, a set to 0.4 is ignored and a set to 0.7 marks its
    // bit.
    if ((owner.heldForHost.load() & bit) != 0 && newValue != owner.beforeProgram[(size_t) index].load())
        owner.staleForHost.fetch_or (bit);
}

void KRVNProcessor::requeueForHost (std::uint32_t parameters)
{
    // The wrapper queues a value that its listener hears off the message thread and
    // outside its own callbacks, which is where this runs (the audio thread, before the
    // wrapper hands the queue over).
    const juce::ScopedValueSetter<bool> own (makingOwnChange, true);
    const auto& all = getParameters();
    // Bit i stands for parameter index i; re-sending the current value makes the wrapper queue it
    // again, after the held value.
    for (int i = 0; i < all.size() && i < 32; ++i)
        if ((parameters >> i) & 1u)
            all[i]->sendValueChangedMessageToListeners (all[i]->getValue());
}

void KRVNProcessor::setIComponentHandler (Steinberg::FUnknown* handler)
{
    hostEdits.setHandler (handler);
    // The wrapper passes the handler on when the host connects the plug-in's halves, on
    // the host's UI thread (with no handler when the host has given none yet).
    midiLearn.setHostThread (juce::Thread::getCurrentThreadId());
}

const juce::String KRVNProcessor::getName() const { return "Tavelorn Kirvane"; }

void KRVNProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto snapshot = getParameterSnapshot();
    // At least one channel is passed even when the output has none.
    engine.prepare (sampleRate, maximumExpectedSamplesPerBlock, juce::jmax (1, getTotalNumOutputChannels()), snapshot);
    setLatencySamples (0);
}

void KRVNProcessor::releaseResources()
{
    engine.reset();
}

void KRVNProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;

    // MIDI learn reads this block's MIDI first and then applies the values, so controller moves
    // show up in this block's snapshot.
    midiLearn.processMidi (midiMessages);
    midiLearn.applyValuesOnAudioThread();

    // Output channels beyond the input channels are cleared before processing.
    for (int channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());

    // One snapshot per block, so parameter changes reach the engine at block boundaries.
    const auto snapshot = getParameterSnapshot();
    engine.process (buffer, snapshot);

    // Rare: only after a host's program change off the message thread that something has
    // overridden since (see heldForHost). It notifies as the wrapper itself does for every
    // automation point it applies on this thread.
    if (const auto stale = staleForHost.exchange (0))
        requeueForHost (stale);
    heldForHost = 0; // the wrapper hands everything over when this block ends
}

double KRVNProcessor::getTailLengthSeconds() const { return 0.05; }
bool KRVNProcessor::acceptsMidi() const { return true; }
bool KRVNProcessor::producesMidi() const { return false; }

juce::AudioProcessorParameter* KRVNProcessor::getBypassParameter() const
{
    return apvts.getParameter (krvn::ids::bypass);
}

juce::AudioProcessorEditor* KRVNProcessor::createEditor()
{
    return new VeskEditor (*this);
}

bool KRVNProcessor::hasEditor() const { return true; }

void KRVNProcessor::changeProgramName (int, const juce::String&) {}

bool KRVNProcessor::isBusesLayoutSupported (const BusesLayout& layout) const
{
    const auto out = layout.getMainOutputChannelSet();
    const auto in = layout.getMainInputChannelSet();

    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    // Only matching mono in and out, or stereo in and out, is accepted.
    return in == out;
}

ParameterSnapshot KRVNProcessor::getParameterSnapshot() const
{
    ParameterSnapshot s;
    // The choice's raw value is its index as a float; rounding and clamping keep it in 0..2, so
    // 1.6 gives 2.
    s.type = juce::jlimit (0, 2, juce::roundToInt (typeValue->load()));
    s.drive = driveValue->load();
    s.tone = toneValue->load();
    s.body = bodyValue->load();
    s.clean = cleanValue->load();
    // Bool parameters hold 0 or 1, so 0.5 splits them.
    s.cab = cabValue->load() > 0.5f;
    s.mix = mixValue->load();
    s.inputDb = inputValue->load();
    s.outputDb = outputValue->load();
    s.bypass = bypassValue->load() > 0.5f;
    return s;
}

KRVNProcessor::CurrentPreset KRVNProcessor::getCurrentPreset() const
{
    const juce::ScopedLock sl (presetLock);
    // Both fields are copied under the lock, so the pair always comes from the same write.
    return { currentProgram.load(), userPresetName };
}

juce::String KRVNProcessor::getCurrentPresetName() const
{
    const auto preset = getCurrentPreset();
    if (preset.isUser())
        return preset.userName;
    // The unsigned compare also turns a negative program into a huge value, so anything out of
    // range gives an empty name.
    return (unsigned) preset.program < factoryPresets().size() ? juce::String (factoryPresets()[(size_t) preset.program].name)
                                                               : juce::String();
}

juce::String KRVNProcessor::getUserPresetName() const
{
    const juce::ScopedLock sl (presetLock);
    return userPresetName;
}

void KRVNProcessor::setUserPresetName (const juce::String& name)
{
    const juce::ScopedLock sl (presetLock);
    userPresetName = name;
}

bool KRVNProcessor::setCurrentPreset (int program, const juce::String& userName)
{
    const juce::ScopedLock sl (presetLock);
    userPresetName = userName;
    // The name is set even when the program stays the same; exchange returns the old program, so
    // true means it changed.
    return currentProgram.exchange (program) != program;
}

juce::String KRVNProcessor::describeState() const
{
    const auto preset = getCurrentPreset();
    // Labels look like "user:Crunch" or "program:3".
    if (preset.isUser())
        return "user:" + preset.userName;
    return "program:" + juce::String (preset.program);
}

void KRVNProcessor::restoreStateLabel (const juce::String& label)
{
    if (label.startsWith ("user:"))
    {
        // Only the name changes; currentProgram is kept, as CurrentPreset keeps the factory
        // program while a user preset is current.
        setUserPresetName (label.fromFirstOccurrenceOf ("user:", false, false));
    }
    else if (label.startsWith ("program:"))
    {
        const int n = label.fromFirstOccurrenceOf ("program:", false, false).getIntValue();
        // Negative or too large numbers, and text getIntValue reads as 0, all fall back to program
        // 0.
        const int program = (unsigned) n < (unsigned) getNumPrograms() ? n : 0;
        // Clears the user name; the host is told only when the program number actually changed.
        if (setCurrentPreset (program, {}))
            updateHostDisplay (ChangeDetails().withProgramChanged (true)); // the host shows the program too
    }
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KRVNProcessor();
}
