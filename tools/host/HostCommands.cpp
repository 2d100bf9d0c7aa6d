#include "HostCommands.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <ebur128.h>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <vector>

#include "AllocationCounter.h"
#include "DemoPhrase.h"
#include "EditorSession.h"
#include "HostThreadCheck.h"
#include "Screenshot.h"
#include "processor/UntrustedXml.h"

#include <atomic>
#include <map>
#include <thread>

#if JUCE_LINUX
#include <dlfcn.h>
#endif

namespace kirvanehost
{
namespace
{
constexpr int exitOk = 0;
constexpr int exitCheckFailed = 1;
constexpr int exitUsage = 2;
constexpr juce::int64 maxStateBytes = 4 * 1048576; // a state with every MIDI mapping is far smaller

const char* const usageText = R"(kirvane_host: loads a VST3 plug-in the way a music host does.

usage:
  kirvane_host info       --plugin BUNDLE
  kirvane_host select     --plugin BUNDLE [--program N] [--preset FILE] [--set NAME=TEXT]...
  kirvane_host render     --plugin BUNDLE --out OUT.wav [--in IN.wav] [--seconds S]
                          [--rate HZ] [--block N] [--program N] [--preset FILE]
                          [--set NAME=TEXT]...
  kirvane_host state      --plugin BUNDLE [--set NAME=TEXT]...
  kirvane_host save-state --plugin BUNDLE --out STATE.bin [--program N] [--set NAME=TEXT]...
  kirvane_host load-state --plugin BUNDLE --in STATE.bin
  kirvane_host screenshot --plugin BUNDLE --out EDITOR.png [--wait MAX_SECONDS]
  kirvane_host editor     --plugin BUNDLE [--audio] [--program N] [--set NAME=TEXT]...
  kirvane_host resave     --plugin BUNDLE --in PLUGIN.state [--out PLUGIN.state]
  kirvane_host midi       --plugin BUNDLE --in PLUGIN.state --param NAME --channel N --cc N
  kirvane_host sequence   --plugin BUNDLE --step STEP [--step STEP]...
  kirvane_host agree      --plugin BUNDLE --step STEP [--step STEP]...
  kirvane_host alloc      --plugin BUNDLE [--seconds S] [--block N] [--program N] [--set NAME=TEXT]...
                          [--in STATE] [--cc N --channel C]

--set takes the value as the plug-in's own text: Drive=70 (70 %), Input=-6 (dB),
Type=OPEN, Cab=on. Without --in, render plays a generated plucked-guitar phrase;
with it, render streams the file block by block, whatever its length, and shows its
progress on files longer than a minute.
--program selects a factory program as a host does; --preset FILE loads a user
preset file (.kirvanepreset) the only way a host can, through the parameters: its
values become the hosted parameters' values and every parameter but Bypass that it
leaves out goes to its default. select prints the parameters the host then sees.
resave and midi take the plug-in's own state (what its getStateInformation writes),
not the host's: resave restores it through VST3, saves again and fails unless the
state comes back byte for byte; midi restores it, sends the controller in the MIDI
of processBlock and fails unless the named parameter follows it and the next
controller number moves nothing. screenshot waits until the editor has painted,
at most --wait seconds (default 10). load-state fails when the plug-in refuses
the state. Input files must be regular files.
editor opens the editor and keeps running while a script drives it; it reads
commands from standard input, one a line, and answers each with a line that
starts with "ok" or "error": params, gestures (the edit gestures the plug-in
has begun and ended), set NAME=TEXT, program [N], midi CHANNEL CC VALUE, wait MS, busy MS (the message thread sleeps without handling input), shot
FILE.png (the editor), screen FILE.png (the screen around it, menus and dialogs
included), screen-all FILE.png (the whole screen), screen-area X Y W H FILE.png
(that part of the screen), editor, open, close (answers the milliseconds that
deleting the editor took), release (closes the editor and deletes the plug-in, as a
host closing its project; only wait, rss and quit work after it), cycle N, rss, quit.
--audio plays the demo phrase in a loop.
sequence runs host steps in order (program:N picks a program through the VST3
Program parameter, set:NAME=TEXT sets a parameter, process runs one block, idle
runs the message loop briefly), keeps running for a while, then fails unless the
host's view of every parameter and of the program equals what the plug-in saved,
or unless the plug-in sent a Program edit back while the host was changing it.
agree runs host steps on a host thread of its own, as a validator does (program:N
and set:NAME=TEXT go into the host's parameter cache and reach the plug-in with the
host's next flush, block runs one block there, wait:MS waits), then reads the host's
view, the plug-in's saved state and a fresh instance restored from it after one block
and again after 50 more and 600 ms; it fails unless the three agree at the end and
the plug-in made every edit and restartComponent on the host's message thread.
alloc renders on an audio thread of its own and counts the operator new and delete
calls made during the plug-in's process calls, and where they come from (Linux).
)";

struct Failure
{
    int code;
    juce::String message;
};

[[noreturn]] void fail (int code, const juce::String& message)
{
    throw Failure { code, message };
}

struct Options
{
    juce::String command;
    juce::String plugin, in, out, preset;
    double seconds = 6.0, rate = 48000.0, wait = 10.0;
    int block = 512, program = -1;
    int channel = 1, cc = -1;
    bool audio = false;
    juce::String param;
    juce::StringArray sets, steps;
};

Options parse (const juce::StringArray& args)
{
    Options o;
    if (args.isEmpty())
        fail (exitUsage, "no command given");
    o.command = args[0];

    for (int i = 1; i < args.size(); ++i)
    {
        const auto& a = args[i];
        auto value = [&]() -> juce::String {
            if (i + 1 >= args.size())
                fail (exitUsage, a + " needs a value");
            return args[++i];
        };
        auto number = [&]() {
            const auto v = value();
            if (! v.containsOnly ("0123456789.-+eE") || v.isEmpty())
                fail (exitUsage, a + " needs a number, got \"" + v + "\"");
            return v.getDoubleValue();
        };

        if (a == "--plugin")
            o.plugin = value();
        else if (a == "--in")
            o.in = value();
        else if (a == "--out")
            o.out = value();
        else if (a == "--seconds")
            o.seconds = number();
        else if (a == "--rate")
            o.rate = number();
        else if (a == "--wait")
            o.wait = number();
        else if (a == "--block")
            o.block = (int) number();
        else if (a == "--program")
            o.program = (int) number();
        else if (a == "--set")
            o.sets.add (value());
        else if (a == "--preset")
            o.preset = value();
        else if (a == "--param")
            o.param = value();
        else if (a == "--channel")
            o.channel = (int) number();
        else if (a == "--cc")
            o.cc = (int) number();
        else if (a == "--audio")
            o.audio = true;
        else if (a == "--step")
            o.steps.add (value());
        else
            fail (exitUsage, "unknown option " + a);
    }

    if (o.plugin.isEmpty())
        fail (exitUsage, "--plugin is required");
    if (o.block < 1 || o.block > 65536)
        fail (exitUsage, "--block must be between 1 and 65536");
    if (o.rate < 8000.0 || o.rate > 384000.0)
        fail (exitUsage, "--rate must be between 8000 and 384000");
    if (o.seconds <= 0.0 || o.seconds > 600.0)
        fail (exitUsage, "--seconds must be above 0 and at most 600");
    return o;
}

// JUCE's Windows VST3 host does not look inside bundle folders: hand it the module.
juce::File resolveModule (const juce::String& path)
{
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (path));
    if (! file.exists())
        fail (exitUsage, "plug-in not found: " + file.getFullPathName());

#if JUCE_WINDOWS
    if (file.isDirectory())
    {
        const auto inner = file.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (file.getFileName());
        if (inner.existsAsFile())
            return inner;
        fail (exitUsage, "no Windows module inside the bundle: " + inner.getFullPathName());
    }
#endif
    return file;
}

juce::File fileAt (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// Input files must be regular files (or links to one): a FIFO would block the tool and
// a device never ends.
bool isRegularFile (const juce::File& file)
{
    std::error_code error;
    return std::filesystem::is_regular_file (std::filesystem::u8path (file.getFullPathName().toStdString()), error);
}

// The whole of a regular file, refused when larger than maxBytes.
juce::MemoryBlock readInputFile (const juce::String& path, juce::int64 maxBytes, const juce::String& what)
{
    const auto file = fileAt (path);
    if (path.isEmpty() || ! file.exists())
        fail (exitUsage, what + " not found: " + file.getFullPathName());
    if (! isRegularFile (file))
        fail (exitUsage, what + " is not a regular file: " + file.getFullPathName());

    juce::FileInputStream in (file);
    if (! in.openedOk())
        fail (exitUsage, "cannot read " + what + " " + file.getFullPathName());
    juce::MemoryBlock data;
    in.readIntoMemoryBlock (data, (ssize_t) maxBytes + 1);
    if ((juce::int64) data.getSize() > maxBytes)
        fail (exitUsage, what + " is larger than " + juce::String (maxBytes) + " bytes: " + file.getFullPathName());
    return data;
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const Options& o, double rate, int block)
{
    const auto module = resolveModule (o.plugin);
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, module.getFullPathName());
    if (types.isEmpty())
        fail (exitUsage, "not a loadable VST3 plug-in: " + module.getFullPathName());

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], rate, block, error);
    if (instance == nullptr)
        fail (exitUsage, "the plug-in did not load: " + error);

    // Stereo in and out, as a guitar track in a host.
    auto layout = instance->getBusesLayout();
    if (layout.inputBuses.size() > 0) layout.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    if (layout.outputBuses.size() > 0) layout.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    instance->setBusesLayout (layout);
    return instance;
}

bool isWrapperParameter (juce::AudioProcessorParameter* p)
{
    // The VST3 wrapper adds a program selector and offers MIDI controllers to hosts as
    // parameters; they are not the plug-in's own.
    const auto name = p->getName (100);
    return name == "Program" || name.startsWith ("MIDI CC ");
}

juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& plugin)
{
    juce::Array<juce::AudioProcessorParameter*> result;
    for (auto* p : plugin.getParameters())
        if (! isWrapperParameter (p))
            result.add (p);
    return result;
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : ownParameters (plugin))
        if (p->getName (100).equalsIgnoreCase (name))
            return p;
    return nullptr;
}

// The wrapper's own Program parameter, which ownParameters leaves out.
juce::AudioProcessorParameter* programParameter (juce::AudioPluginInstance& plugin)
{
    juce::AudioProcessorParameter* program = nullptr;
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == "Program")
            program = p;
    return program;
}

void applySets (juce::AudioPluginInstance& plugin, const juce::StringArray& sets)
{
    for (const auto& s : sets)
    {
        if (! s.contains ("="))
            fail (exitUsage, "--set wants NAME=TEXT, got \"" + s + "\"");
        const auto name = s.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto text = s.fromFirstOccurrenceOf ("=", false, false).trim();
        auto* p = findParameter (plugin, name);
        if (p == nullptr)
            fail (exitUsage, "unknown parameter \"" + name + "\"");
        const float v = p->getValueForText (text);
        p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, v));
    }
}

void settle (juce::AudioPluginInstance& plugin, double rate, int block);

void deliver (juce::AudioPluginInstance& plugin)
{
    settle (plugin, plugin.getSampleRate() > 0.0 ? plugin.getSampleRate() : 48000.0,
            plugin.getBlockSize() > 0 ? plugin.getBlockSize() : 512);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (250);
}

void selectProgram (juce::AudioPluginInstance& plugin, int program)
{
    if (program < 0)
        return;
    if (program >= plugin.getNumPrograms())
        fail (exitUsage, "program " + juce::String (program) + " does not exist (the plug-in has "
                             + juce::String (plugin.getNumPrograms()) + ")");
    plugin.setCurrentProgram (program);

    // The program reaches the plug-in with the next block, and the parameters it sets
    // come back to the host on the message thread: let both happen before anything
    // else is set, or the program would override it.
    deliver (plugin);
}

// A host cannot hand the plug-in a preset file, so the file's plain values go in
// through the hosted parameters, written as the plug-in's own value texts (percent
// parameters take 45 for 0.45) or, for stepped ones, as the step.
void applyPresetFile (juce::AudioPluginInstance& plugin, const juce::String& path)
{
    if (path.isEmpty())
        return;

    // Read as the plug-in reads preset files: JUCE's parser is not safe on any text.
    const auto file = fileAt (path);
    auto data = readInputFile (path, 1048576, "preset file");
    const auto size = data.getSize();
    data.ensureSize (size + 1, true); // the decoder may read one past the end
    const auto text = juce::String::createStringFromData (data.getData(), (int) size);
    krvn::XmlLimits limits;
    limits.maxBytes = 1048576 * 3 / 2;
    limits.allowCommentsAndText = true;
    const auto xml = krvn::parseUntrustedXml (text.toRawUTF8(), text.getNumBytesAsUTF8(), limits);
    if (xml == nullptr || ! xml->hasTagName ("KirvaneEffect"))
        fail (exitUsage, "not a Tavelorn Kirvane preset file: " + file.getFullPathName());

    for (auto* p : ownParameters (plugin))
    {
        const auto name = p->getName (100);
        if (name.equalsIgnoreCase ("Bypass"))
            continue;

        float target = p->getDefaultValue();
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
        {
            if (! param->getStringAttribute ("id").equalsIgnoreCase (name))
                continue;
            const double plain = param->getDoubleAttribute ("value");
            if (! std::isfinite (plain))
                break; // as the plug-in does: no number, the default
            const int steps = p->getNumSteps();
            if (steps > 1 && steps <= 16)
                target = (float) (plain / (steps - 1));
            else
                target = p->getValueForText (juce::String (p->getLabel() == "%" ? plain * 100.0 : plain));
            break;
        }
        p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, target));
    }
    std::cout << "preset file: " << file.getFileNameWithoutExtension() << "\n";
}

juce::String describeParameter (juce::AudioProcessorParameter* p)
{
    const auto v = p->getValue();
    return p->getName (100) + " | value " + juce::String (v, 4) + " \"" + p->getText (v, 100) + "\" | default "
           + juce::String (p->getDefaultValue(), 4) + " \"" + p->getText (p->getDefaultValue(), 100) + "\" | range \""
           + p->getText (0.0f, 100) + "\" .. \"" + p->getText (1.0f, 100) + "\" | label \"" + p->getLabel() + "\"";
}

void printParameters (juce::AudioPluginInstance& plugin)
{
    const auto params = ownParameters (plugin);
    std::cout << "parameters: " << params.size() << "\n";
    for (int i = 0; i < params.size(); ++i)
        std::cout << "  [" << i << "] " << describeParameter (params[i]) << "\n";
}

// The processor sees host-side parameter changes on its next block.
void settle (juce::AudioPluginInstance& plugin, double rate, int block)
{
    plugin.prepareToPlay (rate, block);
    juce::AudioBuffer<float> buffer (juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), block);
    buffer.clear();
    juce::MidiBuffer midi;
    plugin.processBlock (buffer, midi);
    plugin.releaseResources();
}

int info (const Options& o)
{
    auto plugin = loadPlugin (o, o.rate, o.block);
    const auto d = plugin->getPluginDescription();
    std::cout << "plugin: " << d.name << " | maker " << d.manufacturerName << " | version " << d.version
              << " | category " << d.category << " | format " << d.pluginFormatName << "\n";
    std::cout << "buses: in " << plugin->getTotalNumInputChannels() << " ch, out " << plugin->getTotalNumOutputChannels()
              << " ch | midi in " << (plugin->acceptsMidi() ? "yes" : "no") << " | midi out "
              << (plugin->producesMidi() ? "yes" : "no") << " | latency " << plugin->getLatencySamples()
              << " | tail " << plugin->getTailLengthSeconds() << " s\n";
    printParameters (*plugin);
    std::cout << "programs: " << plugin->getNumPrograms() << " | current " << plugin->getCurrentProgram() << "\n";
    for (int i = 0; i < plugin->getNumPrograms(); ++i)
        std::cout << "  program " << i << ": " << plugin->getProgramName (i) << "\n";
    return exitOk;
}

std::unique_ptr<juce::AudioFormatReader> openWav (const juce::String& path)
{
    const auto file = fileAt (path);
    if (! file.existsAsFile())
        fail (exitUsage, "input file not found: " + file.getFullPathName());
    if (! isRegularFile (file))
        fail (exitUsage, "input file is not a regular file: " + file.getFullPathName());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        fail (exitUsage, "not a readable audio file: " + file.getFullPathName());
    if (reader->lengthInSamples <= 0 || reader->numChannels < 1 || ! (reader->sampleRate >= 1000.0 && reader->sampleRate <= 1.0e6))
        fail (exitUsage, "audio file is empty or has no usable rate: " + file.getFullPathName());
    return reader;
}

std::unique_ptr<juce::AudioFormatWriter> createWav (const juce::File& file, double rate)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    if (stream == nullptr)
        fail (exitUsage, "cannot write " + file.getFullPathName());
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));
    if (writer == nullptr)
        fail (exitUsage, "cannot write WAV " + file.getFullPathName());
    stream.release(); // the writer owns it now
    return writer;
}

// Peak, RMS and integrated loudness (ITU-R BS.1770 with its gates) of a stereo stream,
// taken block by block.
class StreamLevels
{
public:
    StreamLevels (double rate, int maxBlock)
        : state (ebur128_init (2, (unsigned long) rate, EBUR128_MODE_I)), interleaved ((size_t) maxBlock * 2)
    {
    }

    ~StreamLevels()
    {
        if (state != nullptr)
            ebur128_destroy (&state);
    }

    void add (const juce::AudioBuffer<float>& block, int n)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            const float* x = block.getReadPointer (ch);
            for (int i = 0; i < n; ++i)
            {
                peak[ch] = std::max (peak[ch], std::abs (x[i]));
                sumOfSquares[ch] += x[i] * x[i];
                interleaved[(size_t) i * 2 + (size_t) ch] = x[i];
            }
        }
        frames += n;
        if (state != nullptr)
            ebur128_add_frames_float (state, interleaved.data(), (size_t) n);
    }

    juce::String text() const
    {
        juce::String result;
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto rms = frames > 0 ? (float) std::sqrt (sumOfSquares[ch] / (double) frames) : 0.0f;
            result << (ch == 0 ? "L" : " | R") << " peak " << juce::String (juce::Decibels::gainToDecibels (peak[ch], -200.0f), 2)
                   << " dBFS rms " << juce::String (juce::Decibels::gainToDecibels (rms, -200.0f), 2) << " dBFS";
        }

        double lufs = 0.0;
        if (state == nullptr || ebur128_loudness_global (state, &lufs) != EBUR128_SUCCESS)
            return result + " | loudness not measured";
        return result + " | integrated " + (std::isfinite (lufs) ? juce::String (lufs, 2) : juce::String ("-inf")) + " LUFS";
    }

private:
    ebur128_state* state;
    std::vector<float> interleaved;
    float peak[2] {};
    double sumOfSquares[2] {};
    juce::int64 frames = 0;

    JUCE_DECLARE_NON_COPYABLE (StreamLevels)
};

// Streams the input through the plug-in block by block, so memory stays the same
// whatever the length of the file.
int render (const Options& o)
{
    if (o.out.isEmpty())
        fail (exitUsage, "render needs --out");

    double rate = o.rate;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> phrase;
    if (o.in.isNotEmpty())
    {
        reader = openWav (o.in);
        rate = reader->sampleRate;
    }
    else
    {
        phrase = makeDemoPhrase (rate, o.seconds);
    }
    const juce::int64 length = reader != nullptr ? reader->lengthInSamples : (juce::int64) phrase.getNumSamples();

    auto plugin = loadPlugin (o, rate, o.block);
    selectProgram (*plugin, o.program);
    applyPresetFile (*plugin, o.preset);
    applySets (*plugin, o.sets);

    const auto outFile = fileAt (o.out);
    auto writer = createWav (outFile, rate);
    auto abandon = [&] (const juce::String& message) {
        writer.reset();
        outFile.deleteFile();
        fail (exitCheckFailed, message);
    };

    plugin->prepareToPlay (rate, o.block);
    StreamLevels inputLevels (rate, o.block), outputLevels (rate, o.block);
    juce::AudioBuffer<float> block (2, o.block);
    juce::MidiBuffer midi;
    const bool showProgress = length > (juce::int64) (60.0 * rate);
    int shownPercent = 0;

    for (juce::int64 start = 0; start < length; start += o.block)
    {
        const int n = (int) juce::jmin ((juce::int64) o.block, length - start);
        block.setSize (2, n, false, false, true);
        if (reader != nullptr)
        {
            if (! reader->read (&block, 0, n, start, true, true))
                abandon ("the input could not be read at sample " + juce::String (start));
        }
        else
        {
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, phrase, ch, (int) start, n);
        }
        inputLevels.add (block, n);

        midi.clear();
        plugin->processBlock (block, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                if (! std::isfinite (block.getSample (ch, i)))
                    abandon ("the output holds a non-finite sample at " + juce::String (start + i));
        outputLevels.add (block, n);
        if (! writer->writeFromAudioSampleBuffer (block, 0, n))
            abandon ("cannot write " + outFile.getFullPathName());

        const int percent = (int) ((start + n) * 100 / length);
        if (showProgress && percent / 10 > shownPercent / 10)
        {
            shownPercent = percent;
            std::cout << "rendered " << percent << " %" << std::endl;
        }
    }
    plugin->releaseResources();
    writer.reset(); // completes the file

    std::cout << "input:  " << inputLevels.text() << "\n";
    std::cout << "output: " << outputLevels.text() << "\n";
    std::cout << "wrote " << outFile.getFullPathName() << " (2 ch, " << rate << " Hz, " << length << " samples)\n";
    return exitOk;
}

juce::Array<float> values (juce::AudioPluginInstance& plugin)
{
    juce::Array<float> v;
    for (auto* p : ownParameters (plugin))
        v.add (p->getValue());
    return v;
}

int stateRoundTrip (const Options& o)
{
    auto plugin = loadPlugin (o, o.rate, o.block);
    applySets (*plugin, o.sets);
    settle (*plugin, o.rate, o.block);

    const auto saved = values (*plugin);
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    if (state.isEmpty())
        fail (exitCheckFailed, "the plug-in saved an empty state");

    // Move every parameter away from its saved value, then restore.
    const auto params = ownParameters (*plugin);
    for (auto* p : params)
    {
        const float v = p->getValue();
        const int steps = p->getNumSteps();
        float target = v >= 0.5f ? v - 0.37f : v + 0.37f;
        if (steps >= 2 && steps < 1000) // a switch or a choice: the next position
            target = (float) ((juce::roundToInt (v * (float) (steps - 1)) + 1) % steps) / (float) (steps - 1);
        p->setValueNotifyingHost (target);
    }
    settle (*plugin, o.rate, o.block);
    const auto changed = values (*plugin);

    plugin->setStateInformation (state.getData(), (int) state.getSize());
    settle (*plugin, o.rate, o.block);
    const auto restored = values (*plugin);

    int mismatches = 0, moved = 0;
    for (int i = 0; i < params.size(); ++i)
    {
        if (std::abs (changed[i] - saved[i]) > 1.0e-4f)
            ++moved;
        else
            std::cout << "  " << params[i]->getName (100) << " did not move from " << saved[i] << "\n";
        if (std::abs (restored[i] - saved[i]) > 1.0e-4f)
        {
            ++mismatches;
            std::cout << "  " << params[i]->getName (100) << ": saved " << saved[i] << ", restored " << restored[i] << "\n";
        }
    }
    std::cout << "state: " << state.getSize() << " bytes, " << moved << " of " << params.size()
              << " parameters moved before the restore\n";
    if (mismatches > 0 || moved != params.size())
        fail (exitCheckFailed, "state round-trip FAILED (" + juce::String (mismatches) + " parameters differ)");
    std::cout << "state round-trip OK (" << params.size() << " parameters)\n";
    return exitOk;
}

// Selects a program and/or loads a preset file, then shows what the host sees.
int select (const Options& o)
{
    auto plugin = loadPlugin (o, o.rate, o.block);
    settle (*plugin, o.rate, o.block);
    const auto before = values (*plugin);

    selectProgram (*plugin, o.program);
    applyPresetFile (*plugin, o.preset);
    applySets (*plugin, o.sets);
    deliver (*plugin);

    printParameters (*plugin);
    const int current = plugin->getCurrentProgram();
    std::cout << "program: " << current << " \"" << plugin->getProgramName (current) << "\"\n";

    const auto after = values (*plugin);
    int changed = 0;
    for (int i = 0; i < after.size(); ++i)
        if (std::abs (after[i] - before[i]) > 1.0e-6f)
            ++changed;
    std::cout << "changed: " << changed << " of " << after.size() << " parameters\n";
    return exitOk;
}

int saveState (const Options& o)
{
    if (o.out.isEmpty())
        fail (exitUsage, "save-state needs --out");
    auto plugin = loadPlugin (o, o.rate, o.block);
    selectProgram (*plugin, o.program);
    applySets (*plugin, o.sets);
    settle (*plugin, o.rate, o.block);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (o.out));
    if (! file.replaceWithData (state.getData(), state.getSize()))
        fail (exitUsage, "cannot write " + file.getFullPathName());
    printParameters (*plugin);
    std::cout << "program: " << plugin->getCurrentProgram() << "\n";
    std::cout << "saved " << state.getSize() << " bytes to " << file.getFullPathName() << "\n";
    return exitOk;
}

juce::MemoryBlock componentIn (const juce::XmlElement& hostState);
juce::MemoryBlock pluginState (juce::AudioPluginInstance& plugin);

int loadState (const Options& o)
{
    // JUCE's hosting parses the host's state with JUCE's XML parser in this process: read
    // it as untrusted XML first, and hand the hosting that document written out again.
    const auto data = readInputFile (o.in, maxStateBytes, "state file");
    krvn::XmlLimits limits;
    limits.maxBytes = (size_t) maxStateBytes;
    limits.allowCommentsAndText = true; // the component's data is base64 text
    const auto xml = krvn::xmlFromPluginBinary (data.getData(), (int) data.getSize(), limits);
    if (xml == nullptr || ! xml->hasTagName ("VST3PluginState"))
        fail (exitUsage, "not a host state (from save-state), or a damaged one: " + fileAt (o.in).getFullPathName());
    juce::MemoryBlock screened;
    juce::AudioProcessor::copyXmlToBinary (*xml, screened);

    auto plugin = loadPlugin (o, o.rate, o.block);
    settle (*plugin, o.rate, o.block);
    const auto before = pluginState (*plugin);
    plugin->setStateInformation (screened.getData(), (int) screened.getSize());
    settle (*plugin, o.rate, o.block);
    printParameters (*plugin);
    std::cout << "program: " << plugin->getCurrentProgram() << "\n";

    // VST3 does not tell the host whether a state was taken. One the plug-in refused
    // leaves its state as it was, which a state that differs from it cannot do.
    if (pluginState (*plugin) == before && componentIn (*xml) != before)
        fail (exitCheckFailed, "the plug-in refused the state in " + fileAt (o.in).getFullPathName()
                                   + " (damaged, or from another plug-in); its settings did not change");
    return exitOk;
}

// The host's VST3 state (JUCE's "VST3PluginState") around the plug-in's own state.
juce::MemoryBlock hostStateAround (const juce::MemoryBlock& pluginState)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (pluginState.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}

// The plug-in's own state inside the host's: the component's stream, without the data
// that JUCE's wrapper appends after the plug-in's wrapped XML.
juce::MemoryBlock componentIn (const juce::XmlElement& hostState)
{
    juce::MemoryBlock component;
    auto* child = hostState.getChildByName ("IComponent");
    if (child == nullptr || ! component.fromBase64Encoding (child->getAllSubText()))
        return {};

    if (component.getSize() >= 9 && component.getBitRange (0, 32) == 0x21324356u)
        component.setSize (juce::jmin (component.getSize(), (size_t) component.getBitRange (32, 32) + 9));
    return component;
}

juce::MemoryBlock pluginStateIn (const juce::MemoryBlock& hostState)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    const auto component = xml != nullptr ? componentIn (*xml) : juce::MemoryBlock();
    if (component.isEmpty())
        fail (exitCheckFailed, "the host's state holds no component state");
    return component;
}

juce::MemoryBlock pluginState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock host;
    plugin.getStateInformation (host);
    return pluginStateIn (host);
}

std::unique_ptr<juce::AudioPluginInstance> loadWithPluginState (const Options& o)
{
    const auto state = readInputFile (o.in, maxStateBytes, "plug-in state");
    auto plugin = loadPlugin (o, o.rate, o.block);
    const auto host = hostStateAround (state);
    plugin->setStateInformation (host.getData(), (int) host.getSize());
    settle (*plugin, o.rate, o.block);
    return plugin;
}

int resave (const Options& o)
{
    auto plugin = loadWithPluginState (o);
    juce::MemoryBlock host;
    plugin->getStateInformation (host);
    const auto again = pluginStateIn (host);

    if (o.out.isNotEmpty()
        && ! juce::File::getCurrentWorkingDirectory().getChildFile (o.out).replaceWithData (again.getData(), again.getSize()))
        fail (exitUsage, "cannot write " + o.out);

    const auto original = readInputFile (o.in, maxStateBytes, "plug-in state");
    std::cout << "plug-in state: " << original.getSize() << " bytes in, " << again.getSize() << " bytes out\n";
    if (again != original)
        fail (exitCheckFailed, "the plug-in saved its restored state differently");
    std::cout << "resave OK: the state came back byte for byte\n";
    return exitOk;
}

// Lets the plug-in's message thread run its timers. On Linux JUCE's plug-in runs its own
// message thread; on Windows it shares ours, so we must dispatch. (Nested dispatch loops
// here keep the Linux tool from quitting afterwards, so Linux only waits.)
void letPluginTimersRun (int milliseconds)
{
#if JUCE_WINDOWS
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
#else
    juce::Thread::sleep (milliseconds);
#endif
}

// The plug-in's own value of each parameter, by identifier, as its saved state holds it.
std::map<juce::String, float> savedValues (juce::AudioPluginInstance& plugin)
{
    std::map<juce::String, float> values;
    const auto state = pluginState (plugin);
    krvn::XmlLimits limits;
    if (const auto xml = krvn::xmlFromPluginBinary (state.getData(), (int) state.getSize(), limits))
        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            values[param->getStringAttribute ("id")] = (float) param->getDoubleAttribute ("value", -1.0);
    return values;
}

// MIDI learn through the real VST3: the host turns controllers into the wrapper's
// controller parameters, the wrapper turns them back into controller messages for
// processBlock, and the plug-in moves the mapped parameter: on its message thread when
// that is the host's, else on the audio thread, handing the value to the host with the
// block's output parameter changes. What counts is the plug-in's own value (its saved
// state; a percent parameter, so the saved value is the normalised one) and that nothing
// reached the host on a wrong thread. The host's view is printed too: JUCE's hosting
// passes output parameter changes to the edit controller but does not show them itself.
int midiLearn (const Options& o)
{
    if (o.param.isEmpty() || o.cc < 0 || o.cc > 127 || o.channel < 1 || o.channel > 16)
        fail (exitUsage, "midi needs --param NAME, --channel 1..16 and --cc 0..127");

    auto plugin = loadWithPluginState (o);
    auto* parameter = findParameter (*plugin, o.param);
    if (parameter == nullptr)
        fail (exitUsage, "unknown parameter \"" + o.param + "\"");
    const auto id = o.param.toLowerCase(); // the identifiers are the names in lower case

    HostThreadCheck threads (*plugin);
    plugin->prepareToPlay (o.rate, o.block);
    juce::AudioBuffer<float> buffer (juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), o.block);

    // Sends controller values in one block, then gives the plug-in time to apply them.
    auto send = [&] (std::initializer_list<std::pair<int, int>> controllers, float expected) {
        juce::MidiBuffer midi;
        for (const auto& [cc, value] : controllers)
            midi.addEvent (juce::MidiMessage::controllerEvent (o.channel, cc, value), 0);
        buffer.clear();
        plugin->processBlock (buffer, midi);
        for (int waited = 0; waited < 3000 && std::abs (savedValues (*plugin)[id] - expected) > 1.0e-4f; waited += 20)
        {
            juce::MidiBuffer none;
            plugin->processBlock (buffer, none);
            letPluginTimersRun (20);
        }
        const float value = savedValues (*plugin)[id];
        std::cout << " ";
        for (const auto& [cc, v] : controllers)
            std::cout << " cc " << cc << " = " << v;
        std::cout << " -> " << o.param << " " << value << " (host shows " << parameter->getValue() << ")\n";
        return std::abs (value - expected) <= 1.0e-4f;
    };

    bool ok = true;
    for (int value : { 0, 127, 64, 13 })
        ok = send ({ { o.cc, value } }, (float) value / 127.0f) && ok;

    // Another controller moves nothing. It comes after the mapped one in the same block:
    // values are applied in the order they came, and all of a block's together, so once the
    // parameter shows the mapped one the other has been dealt with, and had it moved this
    // parameter, its value would show instead. No other parameter may have moved.
    auto before = savedValues (*plugin);
    const int otherCc = (o.cc + 1) % 128;
    bool stayed = send ({ { o.cc, 77 }, { otherCc, 127 } }, 77.0f / 127.0f);
    auto after = savedValues (*plugin);
    for (const auto& [name, value] : before)
        if (name != id && after[name] != value)
        {
            std::cout << "  " << name << " moved to " << after[name] << "\n";
            stayed = false;
        }
    std::cout << "  cc " << otherCc << " = 127 moved nothing: " << (stayed ? "yes" : "no") << "\n";
    ok = ok && stayed;
    plugin->releaseResources();
    ok = threads.report() && ok;

    if (! ok)
        fail (exitCheckFailed, "MIDI learn FAILED: " + o.param + " did not follow controller " + juce::String (o.cc)
                                   + " on channel " + juce::String (o.channel) + ", or reached the host on a wrong thread");
    std::cout << "MIDI learn OK: " << o.param << " follows controller " << o.cc << " on channel " << o.channel << "\n";
    return exitOk;
}

// Host and plug-in agreement through the VST3 Program parameter. A host may pick a
// program and set parameters in any order, with or without a block between; whatever
// it did, once it has kept running for a while (blocks and its message loop) its view
// of every parameter and of the program must equal what the plug-in saves, and no
// Program edit may come back to the host while it is inside its own program change.
int sequence (const Options& o)
{
    if (o.steps.isEmpty())
        fail (exitUsage, "sequence needs at least one --step");

    auto plugin = loadPlugin (o, o.rate, o.block);
    auto* program = programParameter (*plugin);
    if (program == nullptr)
        fail (exitCheckFailed, "the plug-in offers no Program parameter");

    // The host's own change of the Program parameter notifies once; anything more for
    // it during the call (an edit or a gesture) came back from the plug-in.
    struct ProgramEdits : public juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
        {
            if (inside && index == programIndex)
                ++notifications;
        }
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
        {
            if (inside && index == programIndex)
                ++gestures;
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        std::atomic<bool> inside { false };
        int programIndex = -1;
        std::atomic<int> notifications { 0 }, gestures { 0 };
    } edits;
    edits.programIndex = program->getParameterIndex();
    plugin->addListener (&edits);

    plugin->prepareToPlay (o.rate, o.block);
    juce::AudioBuffer<float> buffer (2, o.block);
    auto process = [&] {
        juce::MidiBuffer midi;
        buffer.clear();
        plugin->processBlock (buffer, midi);
    };
    auto idle = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };

    process();
    idle (100);

    int echoes = 0;
    for (const auto& step : o.steps)
    {
        if (step.startsWith ("program:"))
        {
            const int n = step.fromFirstOccurrenceOf (":", false, false).getIntValue();
            if (n < 0 || n >= plugin->getNumPrograms())
                fail (exitUsage, "no program " + juce::String (n));
            edits.notifications = 0;
            edits.gestures = 0;
            edits.inside = true;
            plugin->setCurrentProgram (n);
            edits.inside = false;
            echoes += edits.notifications - 1 + edits.gestures;
        }
        else if (step.startsWith ("set:"))
            applySets (*plugin, juce::StringArray (step.fromFirstOccurrenceOf (":", false, false)));
        else if (step == "process")
            process();
        else if (step == "idle")
            idle (100);
        else
            fail (exitUsage, "unknown step \"" + step + "\" (program:N, set:NAME=TEXT, process, idle)");
        std::cout << "step " << step << "\n";
    }

    // The host keeps running.
    for (int i = 0; i < 10; ++i)
    {
        process();
        idle (30);
    }
    plugin->releaseResources();
    plugin->removeListener (&edits);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    auto fresh = loadPlugin (o, o.rate, o.block);
    fresh->setStateInformation (state.getData(), (int) state.getSize());
    idle (100);

    int disagreements = 0;
    const auto hostParams = ownParameters (*plugin), savedParams = ownParameters (*fresh);
    for (int i = 0; i < hostParams.size(); ++i)
    {
        const float host = hostParams[i]->getValue(), saved = savedParams[i]->getValue();
        const bool same = std::abs (host - saved) < 1.0e-4f;
        disagreements += same ? 0 : 1;
        std::cout << "  " << hostParams[i]->getName (100) << " | host " << juce::String (host, 4) << " \""
                  << hostParams[i]->getText (host, 100) << "\" | saved " << juce::String (saved, 4) << " \""
                  << savedParams[i]->getText (saved, 100) << "\"" << (same ? "" : " | DIFFERENT") << "\n";
    }
    const int hostProgram = plugin->getCurrentProgram(), savedProgram = fresh->getCurrentProgram();
    disagreements += hostProgram == savedProgram ? 0 : 1;
    std::cout << "  program | host " << hostProgram << " | saved " << savedProgram << "\n";
    std::cout << "program edits sent back during the host's own program change: " << echoes << "\n";

    if (disagreements > 0 || echoes != 0)
        fail (exitCheckFailed, "host and plug-in DISAGREE (" + juce::String (disagreements) + " values differ, "
                                   + juce::String (echoes) + " program edits sent back)");
    std::cout << "host and plug-in agree\n";
    return exitOk;
}

// Host and plug-in agreement as a validator or a busy host drives it: the steps run on a
// host thread of their own, like a validator's test thread. A set goes into the host's
// parameter cache without notifying (the parameter's setValue, as pluginval does) and
// reaches the plug-in's edit controller with the host's next flush, about 60 times a
// second on the message thread, in parameter order; blocks run on the host thread. After
// one block and again after 50 more and 600 ms, the host's view of every parameter (what
// it shows), the plug-in's saved value of Drive and a fresh instance restored from that
// state are read on the message thread. Fails unless the three agree at the second
// reading and every edit and restartComponent came on the host's message thread.
int agree (const Options& o)
{
    if (o.steps.isEmpty())
        fail (exitUsage, "agree needs at least one --step");

    auto plugin = loadPlugin (o, o.rate, o.block);
    auto* program = programParameter (*plugin);
    auto* drive = findParameter (*plugin, "Drive");
    if (program == nullptr || drive == nullptr)
        fail (exitCheckFailed, "the plug-in offers no Program or no Drive parameter");

    // Everything that needs the message thread is worked out here, before the host thread.
    struct Step
    {
        juce::String text;
        juce::AudioProcessorParameter* parameter = nullptr; // a set; else a block or a wait
        float value = 0.0f;
        int waitMs = 0;
    };
    std::vector<Step> steps;
    for (const auto& text : o.steps)
    {
        Step step { text };
        if (text.startsWith ("program:"))
        {
            const int n = text.fromFirstOccurrenceOf (":", false, false).getIntValue();
            if (n < 0 || n >= plugin->getNumPrograms())
                fail (exitUsage, "no program " + juce::String (n));
            step.parameter = program;
            step.value = (float) n / (float) juce::jmax (1, plugin->getNumPrograms() - 1);
        }
        else if (text.startsWith ("set:"))
        {
            const auto set = text.fromFirstOccurrenceOf (":", false, false);
            step.parameter = findParameter (*plugin, set.upToFirstOccurrenceOf ("=", false, false).trim());
            if (step.parameter == nullptr || ! set.contains ("="))
                fail (exitUsage, "agree: set:NAME=TEXT with a parameter's name, got \"" + text + "\"");
            step.value = juce::jlimit (0.0f, 1.0f, step.parameter->getValueForText (set.fromFirstOccurrenceOf ("=", false, false).trim()));
        }
        else if (text.startsWith ("wait:"))
            step.waitMs = juce::jlimit (0, 5000, text.fromFirstOccurrenceOf (":", false, false).getIntValue());
        else if (text != "block")
            fail (exitUsage, "unknown step \"" + text + "\" (program:N, set:NAME=TEXT, block, wait:MS)");
        steps.push_back (step);
    }

    HostThreadCheck threads (*plugin);
    plugin->prepareToPlay (o.rate, o.block);
    const auto own = ownParameters (*plugin);

    // One reading, on the message thread.
    struct Reading
    {
        std::vector<float> host, fresh;
        float saved = -1.0f;
    };
    auto read = [&] {
        Reading r;
        for (auto* p : own)
            r.host.push_back (p->getValue());
        const auto saved = savedValues (*plugin);
        if (const auto found = saved.find ("drive"); found != saved.end())
            r.saved = found->second;
        const auto state = pluginState (*plugin);
        auto fresh = loadPlugin (o, o.rate, o.block);
        const auto host = hostStateAround (state);
        fresh->setStateInformation (host.getData(), (int) host.getSize());
        for (auto* p : ownParameters (*fresh))
            r.fresh.push_back (p->getValue());
        return r;
    };

    std::vector<Reading> readings;
    std::atomic<bool> wantReading { false }, done { false };
    auto awaitReading = [&] {
        wantReading = true;
        while (wantReading)
            juce::Thread::sleep (1);
    };

    std::thread hostThread ([&] {
        juce::AudioBuffer<float> buffer (juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), o.block);
        auto block = [&] {
            juce::MidiBuffer midi;
            buffer.clear();
            plugin->processBlock (buffer, midi);
        };

        block();
        juce::Thread::sleep (100);
        for (const auto& step : steps)
        {
            if (step.parameter != nullptr)
                step.parameter->setValue (step.value);
            else if (step.text == "block")
                block();
            else
                juce::Thread::sleep (step.waitMs);
        }

        block();
        awaitReading();
        for (int i = 0; i < 50; ++i)
            block();
        juce::Thread::sleep (600);
        awaitReading();
        done = true;
    });

    while (! done)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        if (wantReading)
        {
            readings.push_back (read());
            wantReading = false;
        }
    }
    hostThread.join();
    plugin->releaseResources();

    for (const auto& step : steps)
        std::cout << "step " << step.text << "\n";

    const auto driveIndex = own.indexOf (drive);
    auto text = [] (juce::AudioProcessorParameter* p, float v) { return juce::String (v, 4) + " \"" + p->getText (v, 100) + "\""; };
    const char* names[] = { "after 1 block", "later" };
    for (size_t r = 0; r < readings.size(); ++r)
        std::cout << names[r] << " | Drive | host " << text (drive, readings[r].host[(size_t) driveIndex]) << " | saved "
                  << juce::String (readings[r].saved, 4) << " | fresh " << text (drive, readings[r].fresh[(size_t) driveIndex]) << "\n";

    int disagreements = 0;
    const auto& later = readings.back();
    disagreements += std::abs (later.host[(size_t) driveIndex] - later.saved) < 1.0e-4f ? 0 : 1;
    for (int i = 0; i < own.size(); ++i)
    {
        const float host = later.host[(size_t) i], fresh = later.fresh[(size_t) i];
        const bool same = std::abs (host - fresh) < 1.0e-4f;
        disagreements += same ? 0 : 1;
        std::cout << "  " << own[i]->getName (100) << " | host " << text (own[i], host) << " | fresh " << text (own[i], fresh)
                  << (same ? "" : " | DIFFERENT") << "\n";
    }

    const bool threadsOk = threads.report();
    if (disagreements > 0 || ! threadsOk)
        fail (exitCheckFailed, "host and plug-in DISAGREE or the plug-in called the host on a wrong thread ("
                                   + juce::String (disagreements) + " values differ)");
    std::cout << "host and plug-in agree\n";
    return exitOk;
}

// The module (file name) that holds an address, and the offset into it.
juce::String whereIs (const void* address)
{
#if JUCE_LINUX
    Dl_info info {};
    if (dladdr (address, &info) != 0 && info.dli_fname != nullptr)
        return juce::File (info.dli_fname).getFileName() + "+0x"
               + juce::String::toHexString ((juce::pointer_sized_int) address - (juce::pointer_sized_int) info.dli_fbase);
#endif
    return "?";
}

// Counts operator new and delete during the plug-in's process calls, made on an audio
// thread of the tool's own while its message thread runs, as in a host. The tool's
// operators are exported, so the plug-in's calls are counted too; each call is put down
// to the module its caller lives in.
int countAllocations (const Options& o)
{
    namespace counter = allocations;
    if (! counter::operatorsAreReplaced())
        fail (exitUsage, "alloc: the plug-in's operator new cannot be counted on this platform (Linux only)");

    // With --in, the plug-in starts from that state (its MIDI mappings too); with --cc, each
    // block carries that controller on --channel, its value moving every block.
    auto plugin = o.in.isNotEmpty() ? loadWithPluginState (o) : loadPlugin (o, o.rate, o.block);
    selectProgram (*plugin, o.program);
    applySets (*plugin, o.sets);
    const auto input = makeDemoPhrase (o.rate, o.seconds);
    const int blocks = input.getNumSamples() / o.block;
    if (blocks * 2 > counter::maxRecorded)
        fail (exitUsage, "alloc: at most " + juce::String (counter::maxRecorded / 2) + " blocks");
    plugin->prepareToPlay (o.rate, o.block);

    std::atomic<bool> done { false };
    bool counterWorks = false;
    int calls = 0, afterFirstCall = 0;
    std::thread audio ([&] {
        // First prove that this thread's calls are seen.
        counter::reset();
        counter::start();
        ::operator delete (::operator new (24));
        counter::stop();
        const auto check = counter::read();
        counterWorks = check.news == 1 && check.deletes == 1 && check.calls.size() == 2 && check.calls[0].size == 24;

        juce::AudioBuffer<float> block (2, o.block);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        counter::reset();
        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, input, ch, b * o.block, o.block);
            midi.clear();
            if (o.cc >= 0)
                midi.addEvent (juce::MidiMessage::controllerEvent (o.channel, o.cc, b % 128), 0);
            counter::start();
            plugin->processBlock (block, midi);
            counter::stop();
            if (++calls == 1)
                afterFirstCall = counter::recordedSoFar();
        }
        done = true;
    });
    while (! done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    audio.join();
    plugin->releaseResources();

    if (! counterWorks)
        fail (exitCheckFailed, "alloc: the counter did not see a known allocation");

    const auto tally = counter::read();
    const auto pluginModule = resolveModule (o.plugin);
    juce::String pluginFile;
#if JUCE_LINUX
    if (pluginModule.isDirectory())
        pluginFile = pluginModule.getFileNameWithoutExtension() + ".so";
    else
        pluginFile = pluginModule.getFileName();
#endif

    // The host's side (JUCE's hosting code) grows its channel lists in its first call.
    long pluginNews = 0, pluginDeletes = 0, hostNews = 0, hostDeletes = 0, hostLater = 0;
    std::map<std::string, int> sites;
    for (size_t i = 0; i < tally.calls.size(); ++i)
    {
        const auto& call = tally.calls[i];
        const auto where = whereIs (call.caller);
        const bool inPlugin = pluginFile.isNotEmpty() && where.startsWith (pluginFile + "+");
        (call.isNew ? (inPlugin ? pluginNews : hostNews) : (inPlugin ? pluginDeletes : hostDeletes)) += 1;
        if (! inPlugin && (int) i >= afterFirstCall)
            ++hostLater;
        const auto key = juce::String (call.isNew ? "new " : "delete ") + juce::String ((int) call.size) + " bytes from "
                         + (inPlugin ? "plug-in " : "host ") + where;
        ++sites[key.toStdString()];
    }

    std::cout << "process calls: " << calls << " of " << o.block << " samples on the audio thread\n";
    std::cout << "in the plug-in: " << pluginNews << " new, " << pluginDeletes << " delete\n";
    std::cout << "in the host: " << hostNews << " new, " << hostDeletes << " delete (" << hostLater
              << " after the first call)\n";
    for (const auto& [site, count] : sites)
        std::cout << "  " << site << " x" << count << "\n";
    return exitOk;
}

int screenshot (const Options& o)
{
    if (o.out.isEmpty())
        fail (exitUsage, "screenshot needs --out");
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        fail (exitUsage, "no display to open the editor on");

    auto plugin = loadPlugin (o, o.rate, o.block);
    applySets (*plugin, o.sets);
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    if (editor == nullptr)
        fail (exitCheckFailed, "the plug-in has no editor");

    juce::DocumentWindow window ("Tavelorn Kirvane", juce::Colours::black, 0, true);
    window.setUsingNativeTitleBar (false);
    window.setTitleBarHeight (0);
    window.setContentNonOwned (editor.get(), true);
    window.setTopLeftPosition (0, 0);
    window.setVisible (true);
    window.toFront (false);

    // --wait bounds the wait for a painted frame.
    juce::Image image;
    juce::String error;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    if (! waitUntilPainted (window, o.wait, image, error))
        fail (exitCheckFailed, error.isNotEmpty() ? "screenshot failed: " + error
                                                  : "the editor painted nothing within " + juce::String (o.wait) + " s");
    std::cout << "editor painted after " << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - start) << " ms\n";

    window.clearContentComponent();
    editor.reset();

    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (o.out));
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        fail (exitUsage, "cannot write " + file.getFullPathName());
    std::cout << "editor " << image.getWidth() << " x " << image.getHeight() << " written to " << file.getFullPathName()
              << "\n";
    return exitOk;
}
int editor (const Options& o)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        fail (exitUsage, "no display to open the editor on");

    EditorSessionOptions session;
    session.rate = o.rate;
    session.block = o.block == 512 ? 480 : o.block;
    session.audio = o.audio;
    auto plugin = loadPlugin (o, session.rate, session.block);
    selectProgram (*plugin, o.program);
    applySets (*plugin, o.sets);
    return runEditorSession (plugin, ownParameters (*plugin), session) == 0 ? exitOk : exitCheckFailed;
}
} // namespace

int runCommand (const juce::StringArray& args)
{
    try
    {
        if (args.isEmpty() || args[0] == "--help" || args[0] == "help")
        {
            std::cout << usageText;
            return args.isEmpty() ? exitUsage : exitOk;
        }

        const auto o = parse (args);
        if (o.command == "info") return info (o);
        if (o.command == "render") return render (o);
        if (o.command == "select") return select (o);
        if (o.command == "state") return stateRoundTrip (o);
        if (o.command == "save-state") return saveState (o);
        if (o.command == "load-state") return loadState (o);
        if (o.command == "screenshot") return screenshot (o);
        if (o.command == "resave") return resave (o);
        if (o.command == "midi") return midiLearn (o);
        if (o.command == "editor") return editor (o);
        if (o.command == "sequence") return sequence (o);
        if (o.command == "agree") return agree (o);
        if (o.command == "alloc") return countAllocations (o);
        fail (exitUsage, "unknown command \"" + o.command + "\"");
    }
    catch (const Failure& f)
    {
        std::cerr << "kirvane_host: " << f.message << "\n";
        if (f.code == exitUsage && f.message.contains ("command"))
            std::cerr << usageText;
        return f.code;
    }
}
} // namespace kirvanehost
