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
    for (auto* parameter : getParameters())
        undoHistory.addParameter (*parameter);

    namespace ids = krvn::ids;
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
    undoHistory.describe = [this] { return describeState(); };
    undoHistory.restoreLabel = [this] (const juce::String& label) { restoreStateLabel (label); };
}

KRVNProcessor::~KRVNProcessor() = default;

const juce::String KRVNProcessor::getName() const { return "Tavelorn Kirvane"; }

void KRVNProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto snapshot = getParameterSnapshot();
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

    midiLearn.processMidi (midiMessages);

    for (int channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());

    const auto snapshot = getParameterSnapshot();
    engine.process (buffer, snapshot);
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

    return in == out;
}

ParameterSnapshot KRVNProcessor::getParameterSnapshot() const
{
    ParameterSnapshot s;
    s.type = juce::jlimit (0, 2, juce::roundToInt (typeValue->load()));
    s.drive = driveValue->load();
    s.tone = toneValue->load();
    s.body = bodyValue->load();
    s.clean = cleanValue->load();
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
    return { currentProgram.load(), userPresetName };
}

juce::String KRVNProcessor::getCurrentPresetName() const
{
    const auto preset = getCurrentPreset();
    if (preset.isUser())
        return preset.userName;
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
    return currentProgram.exchange (program) != program;
}

juce::String KRVNProcessor::describeState() const
{
    const auto preset = getCurrentPreset();
    if (preset.isUser())
        return "user:" + preset.userName;
    return "program:" + juce::String (preset.program);
}

void KRVNProcessor::restoreStateLabel (const juce::String& label)
{
    if (label.startsWith ("user:"))
    {
        setUserPresetName (label.fromFirstOccurrenceOf ("user:", false, false));
    }
    else if (label.startsWith ("program:"))
    {
        const int n = label.fromFirstOccurrenceOf ("program:", false, false).getIntValue();
        const int program = (unsigned) n < (unsigned) getNumPrograms() ? n : 0;
        if (setCurrentPreset (program, {}))
            updateHostDisplay (ChangeDetails().withProgramChanged (true)); // the host shows the program too
    }
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KRVNProcessor();
}
