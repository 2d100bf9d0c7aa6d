/*
 * Provides the fixed-seed test signals, block-wise engine driving and libebur128 loudness readings
 * that the engine tests share, plus probe effects that replace the three effect stages. The signal
 * helpers draw on a small linear congruential generator, so every run gives the same samples.
 * ProbeEffects registers factories under the stage names. Each probe it creates logs the engine's
 * sample position and block length, then passes audio on scaled, until the destructor registers
 * the built-in stages again.
 */
#include "tests/engine/EngineTestSupport.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

#include "effects/host/Hosted.h"

namespace enginetest
{
namespace
{
// A small deterministic generator, the same on every platform.
struct Lcg
{
    // Unsigned, so the update below wraps modulo 2^32 with no overflow fault.
    std::uint32_t state;
    float next() // -1..1
    {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^23 span 0 to just under 2; for example 0 gives -1.0 and
        // 8388608 gives 0.0.
        return (float) (state >> 8) / 8388608.0f - 1.0f;
    }
};

class ProbeEffect : public zevavorevi::tarnwick::Effect
{
public:
    ProbeEffect (ProbeEffects& log, const DriveEngine& source, int index, float gain, const char* effectName)
        : owner (log), engine (source), instance (index), scale (gain), name (effectName) {}

    const char* getName() const override { return name; }
    std::uint64_t getSeed() const override { return 0; }
    void setSampleRate (double) override {}
    int getNumParameters() const override { return 6; }
    void setParameter (int, float) override {}
    float getParameter (int) const override { return 0.0f; }
    std::string getParameterName (int) const override { return {}; }
    std::string getParameterDisplay (int) const override { return {}; }
    void processDouble (double**, double**, int) override {}
    void reset() override {}

    // Logs before copying, so each entry records the engine's position at the start of this block.
    // Only two channels are copied, so the host buffers must have at least two.
    void processFloat (float** inputs, float** outputs, int numFrames) override
    {
        owner.calls.push_back ({ instance, DriveEngineTestAccess::samplePosition (engine), numFrames });
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < numFrames; ++i)
                outputs[c][i] = inputs[c][i] * scale;
    }

private:
    ProbeEffects& owner;
    const DriveEngine& engine;
    const int instance;
    const float scale;
    const char* const name;
};
} // namespace

// With channels = 1 the result is mono; a signal of 0 samples gives an empty buffer.
juce::AudioBuffer<float> stereo (const std::vector<float>& signal, int channels)
{
    juce::AudioBuffer<float> buffer (channels, (int) signal.size());
    for (int c = 0; c < channels; ++c)
        std::copy (signal.begin(), signal.end(), buffer.getWritePointer (c));
    return buffer;
}

std::vector<float> sine (double frequency, float amplitude, int numSamples, double sampleRate)
{
    std::vector<float> out ((size_t) numSamples);
    for (int i = 0; i < numSamples; ++i)
        out[(size_t) i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate);
    return out;
}

std::vector<float> pinkNoise (float rmsTarget, int numSamples, std::uint32_t seed)
{
    Lcg random { seed };
    std::vector<float> out ((size_t) numSamples);
    // Three one-pole low-passes with different decays, summed with a little of the white input,
    // tilt the spectrum downward.
    double b0 = 0, b1 = 0, b2 = 0, sumSquares = 0;
    for (auto& x : out)
    {
        const double white = random.next();
        b0 = 0.99765 * b0 + white * 0.0990460;
        b1 = 0.96300 * b1 + white * 0.2965164;
        b2 = 0.57000 * b2 + white * 1.0526913;
        x = (float) (b0 + b1 + b2 + white * 0.1848);
        sumSquares += (double) x * x;
    }
    // Rescales to the requested RMS; for example, a target of 0.1 and a measured RMS of 0.2 give a
    // scale of 0.5.
    const auto scale = (float) (rmsTarget / std::sqrt (sumSquares / numSamples));
    for (auto& x : out)
        x *= scale;
    return out;
}

juce::AudioBuffer<float> pluckedPhrase (int numSamples, double sampleRate)
{
    // Open-string arpeggio, then a strummed chord: one string model per pluck.
    const double notes[] = { 82.41, 110.0, 146.83, 196.0, 246.94, 329.63, 246.94, 196.0 };
    const double spacing = 0.12;
    juce::AudioBuffer<float> out (2, numSamples);
    out.clear();
    // One generator shared by every pluck, so both the output and the order of the calls below are
    // fixed.
    Lcg random { 7 };

    const auto pluck = [&] (double frequency, int startSample, float pan) {
        // For example, 82.41 Hz at 48 kHz gives a delay line of 582 samples. The floor of 2 keeps
        // the k + 1 neighbour distinct.
        const int period = std::max (2, (int) std::lround (sampleRate / frequency));
        std::vector<float> line ((size_t) period);
        float smoothed = 0.0f;
        for (auto& v : line)
            v = smoothed = 0.5f * smoothed + 0.5f * random.next();

        for (int i = startSample, k = 0; i < numSamples; ++i, ++k)
        {
            const auto index = (size_t) (k % period);
            const auto nextIndex = (size_t) ((k + 1) % period);
            const float y = line[index];
            // Averaging neighbours, scaled just under 0.5, makes each pass quieter and duller, so
            // the string decays.
            line[index] = 0.4985f * (y + line[nextIndex]);
            out.addSample (0, i, y * (1.0f - pan));
            out.addSample (1, i, y * pan);
        }
    };

    for (int n = 0; n < 8; ++n)
        pluck (notes[n], (int) (n * spacing * sampleRate), 0.35f + 0.04f * (float) n);
    for (int n = 0; n < 6; ++n)
        pluck (notes[n], (int) ((8 * spacing + 0.012 * n) * sampleRate), 0.5f);

    const float peak = std::max (out.getMagnitude (0, 0, numSamples), out.getMagnitude (1, 0, numSamples));
    if (peak > 0.0f)
        out.applyGain (0.5f / peak);
    return out;
}

void processInBlocks (DriveEngine& engine, juce::AudioBuffer<float>& buffer, const ParameterSnapshot& s, int blockSize)
{
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        // The last block may be shorter; for example, 4096 samples in blocks of 333 give twelve
        // full blocks and one of 100.
        const int length = std::min (blockSize, buffer.getNumSamples() - start);
        // The view refers to the buffer's own channel data, so the engine writes its output in
        // place.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        engine.process (view, s);
    }
}

namespace
{
using Ebur128 = std::unique_ptr<ebur128_state, void (*) (ebur128_state*)>;

Ebur128 referenceMeter (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples, double sampleRate,
                        int mode)
{
    // ebur128_destroy takes the pointer's address, hence the lambda deleter.
    Ebur128 state (ebur128_init (2, (unsigned long) sampleRate, mode), [] (ebur128_state* s) { ebur128_destroy (&s); });
    if (state == nullptr)
        throw std::runtime_error ("ebur128_init failed");

    const int channels = buffer.getNumChannels();
    std::vector<float> interleaved ((size_t) numSamples * 2);
    for (int i = 0; i < numSamples; ++i)
    {
        interleaved[(size_t) i * 2] = buffer.getSample (0, startSample + i);
        // A mono buffer feeds channel 0 to both meter channels.
        interleaved[(size_t) i * 2 + 1] = buffer.getSample (std::min (1, channels - 1), startSample + i);
    }
    ebur128_add_frames_float (state.get(), interleaved.data(), (size_t) numSamples);
    return state;
}
} // namespace

double referenceLoudness (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples, double sampleRate)
{
    const auto state = referenceMeter (buffer, startSample, numSamples, sampleRate, EBUR128_MODE_I);
    double loudness = 0.0;
    ebur128_loudness_global (state.get(), &loudness);
    return loudness;
}

double referenceWindowLoudness (const juce::AudioBuffer<float>& buffer, int numSamples, unsigned long windowMs, double sampleRate)
{
    const auto state = referenceMeter (buffer, 0, numSamples, sampleRate, EBUR128_MODE_M);
    double loudness = 0.0;
    if (ebur128_loudness_window (state.get(), windowMs, &loudness) != EBUR128_SUCCESS)
        throw std::runtime_error ("ebur128_loudness_window failed");
    return loudness;
}

ProbeEffects::ProbeEffects (const DriveEngine& engine, float conditionerScale)
{
    // Room for 65536 entries, so logging inside processFloat does not reallocate before then.
    calls.reserve (1 << 16);
    // Creation order in prepare: per voice Conditioner, Densify, Cabinet.
    auto counter = std::make_shared<int> (0);
    const auto install = [this, &engine, counter] (const char* name, float scale) {
        zevavorevi::tarnwick::registerEffect (name, [this, &engine, counter, scale, name] (std::uint64_t) {
            // The counter is shared by all three factories, so numbering follows creation order
            // across names. The modulo makes a second prepare, which creates nine more effects,
            // number them 0..8 again.
            const int instance = (*counter)++ % 9;
            // Each probe keeps references to this object and to the engine, so both must outlive
            // every effect it creates.
            return std::unique_ptr<zevavorevi::tarnwick::Effect> (new ProbeEffect (*this, engine, instance, scale, name));
        });
    };
    // Make sure the built-ins are registered first, so that they do not replace the probes.
    zevavorevi::tarnwick::createEffect ("Conditioner", {});
    install ("Conditioner", conditionerScale);
    install ("Densify", 1.0f);
    install ("Cabinet", 1.0f);
}

ProbeEffects::~ProbeEffects()
{
    // Registering the built-ins again replaces the probe factories for later tests.
    zevavorevi::tarnwick::registerConditioner();
    zevavorevi::tarnwick::registerDensify();
    zevavorevi::tarnwick::registerCabinet();
}

std::vector<ProbeCall> ProbeEffects::callsOf (int voice, int stage) const
{
    std::vector<ProbeCall> out;
    for (const auto& call : calls)
        if (call.instance == voice * 3 + stage)
            out.push_back (call);
    return out;
}
} // namespace enginetest
