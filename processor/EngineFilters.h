#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>

// The engine's filters as small inline structs: two channels of state held in the
// struct, the per-cutoff terms kept ready, and the type fixed when it is set. Each
// does, sample for sample, the float operations of the JUCE filter it stands in for
// (same expressions, same order), so the output bits are those of the JUCE filter;
// only the call, the state behind a vector and the sums redone per sample are gone.
namespace krvn::dsp
{
// Tiny states go to zero so that silence never runs into denormals; JUCE's rule.
inline void snapToZero (float& x) noexcept
{
    if (! (x < -1.0e-8f || x > 1.0e-8f))
        x = 0.0f;
}

// Topology-preserving state-variable filter, lowpass or highpass output.
struct StateVariableFilter
{
    using Type = juce::dsp::StateVariableTPTFilterType;

    void setType (Type newType) noexcept { highpassOut = newType == Type::highpass; }

    void prepare (const juce::dsp::ProcessSpec& spec) noexcept
    {
        sampleRate = spec.sampleRate;
        reset();
        update();
    }

    void setResonance (float newResonance) noexcept
    {
        resonance = newResonance;
        update();
    }

    void setCutoffFrequency (float newCutoff) noexcept
    {
        cutoff = newCutoff;
        update();
    }

    float getCutoffFrequency() const noexcept { return cutoff; }

    void reset() noexcept
    {
        s1[0] = s1[1] = s2[0] = s2[1] = 0.0f;
    }

    void snapToZero() noexcept
    {
        for (auto* s : { s1, s2 })
            for (int c = 0; c < 2; ++c)
                dsp::snapToZero (s[c]);
    }

    float processSample (int channel, float x) noexcept
    {
        float& ls1 = s1[channel];
        float& ls2 = s2[channel];
        const float yHP = h * (x - ls1 * gPlusR2 - ls2);
        const float yBP = yHP * g + ls1;
        ls1 = yHP * g + yBP;
        const float yLP = yBP * g + ls2;
        ls2 = yBP * g + yLP;
        return highpassOut ? yHP : yLP;
    }

    // processSample over a run of one channel, the state in registers; out may be in.
    void process (int channel, const float* in, float* out, int length) noexcept
    {
        float a = s1[channel], b = s2[channel];
        const float gg = g, hh = h, gr = gPlusR2;
        if (highpassOut)
        {
            for (int i = 0; i < length; ++i)
            {
                const float yHP = hh * (in[i] - a * gr - b);
                const float yBP = yHP * gg + a;
                a = yHP * gg + yBP;
                const float yLP = yBP * gg + b;
                b = yBP * gg + yLP;
                out[i] = yHP;
            }
        }
        else
        {
            for (int i = 0; i < length; ++i)
            {
                const float yHP = hh * (in[i] - a * gr - b);
                const float yBP = yHP * gg + a;
                a = yHP * gg + yBP;
                const float yLP = yBP * gg + b;
                b = yBP * gg + yLP;
                out[i] = yLP;
            }
        }
        s1[channel] = a;
        s2[channel] = b;
    }

    float g = 0.0f, h = 0.0f, R2 = 0.0f, gPlusR2 = 0.0f;
    float s1[2] {}, s2[2] {};
    bool highpassOut = false;
    double sampleRate = 44100.0;
    float cutoff = 1000.0f;
    float resonance = 0.70710678f;

private:
    void update() noexcept
    {
        g = (float) std::tan (juce::MathConstants<double>::pi * cutoff / sampleRate);
        R2 = (float) (1.0 / resonance);
        h = (float) (1.0 / (1.0 + R2 * g + g * g));
        gPlusR2 = g + R2;
    }
};

// Fourth-order Linkwitz-Riley crossover: two cascaded state-variable sections,
// low band and the all-pass minus it as the high band.
struct Crossover
{
    void prepare (const juce::dsp::ProcessSpec& spec) noexcept
    {
        sampleRate = spec.sampleRate;
        update();
        reset();
    }

    void setCutoffFrequency (float newCutoff) noexcept
    {
        cutoff = newCutoff;
        update();
    }

    void reset() noexcept
    {
        for (auto* s : { s1, s2, s3, s4 })
            s[0] = s[1] = 0.0f;
    }

    void snapToZero() noexcept
    {
        for (auto* s : { s1, s2, s3, s4 })
            for (int c = 0; c < 2; ++c)
                dsp::snapToZero (s[c]);
    }

    void processSample (int channel, float x, float& low, float& high) noexcept
    {
        const float yH = (x - R2PlusG * s1[channel] - s2[channel]) * h;
        const float yB = g * yH + s1[channel];
        s1[channel] = g * yH + yB;
        const float yL = g * yB + s2[channel];
        s2[channel] = g * yB + yL;

        const float yH2 = (yL - R2PlusG * s3[channel] - s4[channel]) * h;
        const float yB2 = g * yH2 + s3[channel];
        s3[channel] = g * yH2 + yB2;
        const float yL2 = g * yB2 + s4[channel];
        s4[channel] = g * yB2 + yL2;

        low = yL2;
        high = yL - R2 * yB + yH - yL2;
    }

    void process (int channel, const float* in, float* low, float* high, int length) noexcept
    {
        float a = s1[channel], b = s2[channel], c = s3[channel], d = s4[channel];
        const float gg = g, hh = h, r2 = R2, rg = R2PlusG;
        for (int i = 0; i < length; ++i)
        {
            const float yH = (in[i] - rg * a - b) * hh;
            const float yB = gg * yH + a;
            a = gg * yH + yB;
            const float yL = gg * yB + b;
            b = gg * yB + yL;

            const float yH2 = (yL - rg * c - d) * hh;
            const float yB2 = gg * yH2 + c;
            c = gg * yH2 + yB2;
            const float yL2 = gg * yB2 + d;
            d = gg * yB2 + yL2;

            low[i] = yL2;
            high[i] = yL - r2 * yB + yH - yL2;
        }
        s1[channel] = a;
        s2[channel] = b;
        s3[channel] = c;
        s4[channel] = d;
    }

    float g = 0.0f, h = 0.0f, R2 = 0.0f, R2PlusG = 0.0f;
    float s1[2] {}, s2[2] {}, s3[2] {}, s4[2] {};
    double sampleRate = 44100.0;
    float cutoff = 2000.0f;

private:
    void update() noexcept
    {
        g = (float) std::tan (juce::MathConstants<double>::pi * cutoff / sampleRate);
        R2 = (float) std::sqrt (2.0);
        h = (float) (1.0 / (1.0 + R2 * g + g * g));
        R2PlusG = R2 + g;
    }
};

// Direct-form biquad with its own coefficients (b0, b1, b2, a1, a2; a0 is 1), one
// channel, transposed as JUCE's IIR filter runs it.
struct Biquad
{
    void setCoefficients (const juce::dsp::IIR::Coefficients<float>& coefficients) noexcept
    {
        const float* raw = coefficients.coefficients.begin();
        for (int k = 0; k < 5; ++k)
            c[k] = raw[k];
    }

    void reset() noexcept { state[0] = state[1] = 0.0f; }

    void snapToZero() noexcept
    {
        dsp::snapToZero (state[0]);
        dsp::snapToZero (state[1]);
    }

    float processSample (float x) noexcept
    {
        const float out = (c[0] * x) + state[0];
        state[0] = (c[1] * x) - (c[3] * out) + state[1];
        state[1] = (c[2] * x) - (c[4] * out);
        return out;
    }

    void process (const float* in, float* out, int length) noexcept
    {
        float s0 = state[0], s1 = state[1];
        const float b0 = c[0], b1 = c[1], b2 = c[2], a1 = c[3], a2 = c[4];
        for (int i = 0; i < length; ++i)
        {
            const float x = in[i];
            const float y = (b0 * x) + s0;
            s0 = (b1 * x) - (a1 * y) + s1;
            s1 = (b2 * x) - (a2 * y);
            out[i] = y;
        }
        state[0] = s0;
        state[1] = s1;
    }

    float c[5] {};
    float state[2] {};
};

// Peak compressor: a ballistics envelope (attack and release one-poles on |x|) and a
// power-law gain above the threshold, per channel.
struct Compressor
{
    void prepare (double newSampleRate) noexcept
    {
        expFactor = -2.0 * juce::MathConstants<double>::pi * 1000.0 / newSampleRate;
        update();
        reset();
    }

    void setThreshold (float decibels) noexcept
    {
        thresholdDb = decibels;
        update();
    }
    void setRatio (float newRatio) noexcept
    {
        ratio = newRatio;
        update();
    }
    void setAttack (float milliseconds) noexcept
    {
        attackMs = milliseconds;
        update();
    }
    void setRelease (float milliseconds) noexcept
    {
        releaseMs = milliseconds;
        update();
    }

    void reset() noexcept { envelope[0] = envelope[1] = 0.0f; }

    float processSample (int channel, float x) noexcept
    {
        const float level = std::abs (x);
        float& previous = envelope[channel];
        const float cte = level > previous ? attackCte : releaseCte;
        const float env = level + cte * (previous - level);
        previous = env;
        const float gain = (env < threshold) ? 1.0f : std::pow (env * thresholdInverse, exponent);
        return gain * x;
    }

    float threshold = 1.0f, thresholdInverse = 1.0f, exponent = 0.0f;
    float attackCte = 0.0f, releaseCte = 0.0f;
    float envelope[2] {};
    double expFactor = 0.0;
    float thresholdDb = 0.0f, ratio = 1.0f, attackMs = 1.0f, releaseMs = 100.0f;

private:
    float limitedCte (float timeMs) const noexcept
    {
        return timeMs < 1.0e-3f ? 0.0f : (float) std::exp (expFactor / timeMs);
    }

    void update() noexcept
    {
        threshold = juce::Decibels::decibelsToGain (thresholdDb, -200.0f);
        thresholdInverse = 1.0f / threshold;
        exponent = 1.0f / ratio - 1.0f;
        attackCte = limitedCte (attackMs);
        releaseCte = limitedCte (releaseMs);
    }
};
} // namespace krvn::dsp
