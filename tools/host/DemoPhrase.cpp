#include "DemoPhrase.h"

#include <cmath>
#include <vector>

namespace kirvanehost
{
namespace
{
struct Pluck
{
    double start;    // seconds
    double midiNote; // pitch
    float velocity;
};

// Karplus-Strong string with a one-pole damping filter: a plucked string's
// bright attack and darker decay.
void addString (juce::AudioBuffer<float>& out, double sampleRate, const Pluck& p, juce::Random& rng)
{
    const double freq = 440.0 * std::pow (2.0, (p.midiNote - 69.0) / 12.0);
    const int period = juce::jmax (2, (int) std::lround (sampleRate / freq));
    std::vector<float> line ((size_t) period);
    float prev = 0.0f;
    for (auto& s : line)
    {
        // Filtered noise burst: less fizz than white noise.
        const float white = rng.nextFloat() * 2.0f - 1.0f;
        prev = 0.6f * prev + 0.4f * white;
        s = prev * p.velocity;
    }

    const int first = (int) (p.start * sampleRate);
    const int length = juce::jmin (out.getNumSamples() - first, (int) (2.5 * sampleRate));
    const float decay = 0.996f;
    size_t idx = 0;
    float last = 0.0f;
    for (int n = 0; n < length; ++n)
    {
        const float current = line[idx];
        const float next = 0.5f * (current + last) * decay;
        last = current;
        line[idx] = next;
        idx = (idx + 1) % line.size();

        // Fade the last 50 ms so the note ends without a click.
        const int remaining = length - n;
        const float fade = remaining < (int) (0.05 * sampleRate) ? (float) remaining / (float) (0.05 * sampleRate) : 1.0f;
        const float v = current * fade;
        out.addSample (0, first + n, v);
        if (out.getNumChannels() > 1)
            out.addSample (1, first + n, v * 0.92f);
    }
}
} // namespace

juce::AudioBuffer<float> makeDemoPhrase (double sampleRate, double seconds)
{
    const int total = juce::jmax (1, (int) (seconds * sampleRate));
    juce::AudioBuffer<float> out (2, total);
    out.clear();
    juce::Random rng (20260101);

    // Power chords and single-note licks: E5, G5, A5, then a lick up the neck.
    const double chords[][2] = { { 40, 47 }, { 43, 50 }, { 45, 52 }, { 40, 47 } };
    double t = 0.05;
    for (const auto& chord : chords)
    {
        for (int strum = 0; strum < 2 && t < seconds; ++strum)
        {
            addString (out, sampleRate, { t, chord[0], 0.55f }, rng);
            addString (out, sampleRate, { t + 0.012, chord[1], 0.5f }, rng);
            addString (out, sampleRate, { t + 0.024, chord[0] + 12, 0.45f }, rng);
            t += 0.375;
        }
    }
    const double lick[] = { 64, 67, 69, 71, 74, 71, 69, 67, 64 };
    for (double note : lick)
    {
        if (t >= seconds) break;
        addString (out, sampleRate, { t, note, 0.6f }, rng);
        t += 0.19;
    }

    const float peak = out.getMagnitude (0, total);
    if (peak > 0.0f)
        out.applyGain (0.5f / peak); // about -6 dBFS, a hot pickup into an interface
    return out;
}
} // namespace kirvanehost
