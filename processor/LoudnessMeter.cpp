#include "processor/LoudnessMeter.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float highpassHz = 38.135f;
constexpr float highpassQ = 0.5003f;
constexpr float shelfHz = 1681.97f;
constexpr float shelfQ = 0.7072f;

// The high shelf of the K-weighting pre-filter: unity at DC, +4 dB at the top, with the
// geometric mean of the two as its gain at the shelf frequency. A cookbook shelf of the
// same frequency and Q puts its poles elsewhere and reads up to half a decibel low near
// 1.7 kHz, so the coefficients come from the shelf's own analog form (bilinear transform,
// pre-warped at the shelf frequency).
juce::dsp::IIR::Coefficients<float>::Ptr makeShelf (double sampleRate)
{
    const double gain = (double) std::pow (10.0f, 0.2f);
    const double midGain = std::sqrt (gain);
    const double k = std::tan (juce::MathConstants<double>::pi * (double) shelfHz / sampleRate);
    const double kq = k / (double) shelfQ;
    const double a0 = 1.0 + kq + k * k;

    return new juce::dsp::IIR::Coefficients<float> ((float) ((gain + midGain * kq + k * k) / a0),
                                                    (float) (2.0 * (k * k - gain) / a0),
                                                    (float) ((gain - midGain * kq + k * k) / a0),
                                                    1.0f,
                                                    (float) (2.0 * (k * k - 1.0) / a0),
                                                    (float) ((1.0 - kq + k * k) / a0));
}

constexpr double shortSeconds = 0.4;
constexpr double minimumHistorySeconds = 0.1;
constexpr double absoluteGate = 1.0e-6;
constexpr double relativeGate = 0.01; // 20 dB under the long-term level
constexpr double longTermGate = 0.1;  // 10 dB under the long-term level
constexpr double burstGate = 100.0;   // 20 dB over the short-term level
constexpr double burstSeconds = 0.2;  // how long such blocks must last to count
constexpr double staleSeconds = 3.0;  // sound that long under the long-term level becomes the new level
} // namespace

void KWeightingFilter::prepare (double sampleRate, const juce::dsp::IIR::Coefficients<float>::Ptr& shelfCoefficients)
{
    highpass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    highpass.setResonance (highpassQ);
    highpass.prepare ({ sampleRate, 512, 2 });
    highpass.setCutoffFrequency (highpassHz);

    for (auto& filter : shelf)
    {
        filter.setCoefficients (*shelfCoefficients);
        filter.reset();
    }
}

void KWeightingFilter::reset()
{
    highpass.reset();
    for (auto& filter : shelf)
        filter.reset();
}

KIRVANE_PER_CPU void KWeightingFilter::meanSquares (const float* left, const float* right, double* out, int length) noexcept
{
    constexpr int chunk = 64;
    float l[chunk], r[chunk];
    for (int start = 0; start < length; start += chunk)
    {
        const int n = std::min (chunk, length - start);
        highpass.process (0, left + start, l, n);
        shelf[0].process (l, l, n);
        highpass.process (1, right + start, r, n);
        shelf[1].process (r, r, n);
        for (int i = 0; i < n; ++i)
        {
            const auto a = (double) l[i];
            const auto b = (double) r[i];
            out[start + i] = (b * b + a * a) * 0.5;
        }
    }
}

void KWeightingFilter::flush() noexcept
{
    highpass.snapToZero();
    for (auto& filter : shelf)
        filter.snapToZero(); // zeroes states within +-1e-8
}

void LoudnessMeter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    const auto shelfCoefficients = makeShelf (sampleRate);

    for (auto& stage : weighting)
        stage.prepare (sampleRate, shelfCoefficients);

    reset();
}

void LoudnessMeter::reset()
{
    for (auto& stage : weighting)
        stage.reset();

    shortAverage[0] = shortAverage[1] = 0.0;
    longAverage[0] = longAverage[1] = 0.0;
    dryShortSpan = dryLongSpan = wetShortSpan = wetLongSpan = 0.0;
    blockSum[0] = blockSum[1] = 0.0;
    blockCount = 0;
    loudSpan[0] = loudSpan[1] = 0.0;
    unconfirmedSpan[0] = unconfirmedSpan[1] = 0.0;
}

void LoudnessMeter::completeBlock() noexcept
{
    const double dryPower = blockSum[0] * 0.015625;
    const double wetPower = blockSum[1] * 0.015625;
    blockSum[0] = blockSum[1] = 0.0;
    blockCount = 0;

    integrate (dryPower, shortAverage[0], dryShortSpan, longAverage[0], dryLongSpan, loudSpan[0], unconfirmedSpan[0]);
    integrate (wetPower, shortAverage[1], wetShortSpan, longAverage[1], wetLongSpan, loudSpan[1], unconfirmedSpan[1]);

    for (auto& stage : weighting)
        stage.flush();
}

void LoudnessMeter::integrate (double power, double& shortMean, double& shortSpan, double& longMean, double& longSpan,
                               double& loud, double& unconfirmed) const noexcept
{
    constexpr double b = blockLength;

    if (! (power > absoluteGate) || ! std::isfinite (power))
        return;

    // A click or a pop, with the filters' ringing after it, stays far over the short-term
    // level for a few milliseconds; a real change of level lasts. Such blocks count only
    // once they have lasted, so a pop cannot set the level of the whole session.
    if (shortSpan > 0.0 && power > burstGate * shortMean)
    {
        loud += b;
        if (loud < burstSeconds * sampleRate)
            return;
    }
    else
    {
        loud = 0.0;
    }

    // The gates keep pauses and decays out of the long-term level. Sound that has stayed
    // under it for seconds is the new level rather than a pause, so the average starts
    // over from it: nothing loud can hold the level for good.
    const double staleSpan = staleSeconds * sampleRate;

    if (longSpan > 0.0 && ! (power > relativeGate * longMean))
    {
        unconfirmed += b;
        if (unconfirmed < staleSpan)
            return;
        shortMean = shortSpan = longMean = longSpan = unconfirmed = 0.0;
    }

    // A running mean until the span is full, then an exponential average.
    shortSpan = std::min (shortSeconds * sampleRate, shortSpan + b);
    shortMean += (power - shortMean) * b / shortSpan;

    if (shortSpan < minimumHistorySeconds * sampleRate || ! (shortMean > absoluteGate))
        return;

    if (longSpan > 0.0 && ! (shortMean > longTermGate * longMean))
    {
        unconfirmed += b;
        if (unconfirmed < staleSpan)
            return;
        longMean = longSpan = 0.0;
    }

    unconfirmed = 0.0;
    longSpan = std::min (window * sampleRate, longSpan + b);
    longMean += (shortMean - longMean) * b / longSpan;
}
