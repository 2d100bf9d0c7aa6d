#pragma once

#include <juce_dsp/juce_dsp.h>

#include "effects/base/PerCpu.h"
#include "processor/EngineFilters.h"

// One stereo K-weighting stage: the 38 Hz high-pass, then the +4 dB high shelf.
struct KWeightingFilter
{
    krvn::dsp::StateVariableFilter highpass;
    krvn::dsp::Biquad shelf[2];

    void prepare (double sampleRate, const juce::dsp::IIR::Coefficients<float>::Ptr& shelfCoefficients);
    void reset();

    // Mean of the two channels' weighted squares for one stereo sample.
    double meanSquare (float left, float right) noexcept
    {
        const auto l = (double) shelf[0].processSample (highpass.processSample (0, left));
        const auto r = (double) shelf[1].processSample (highpass.processSample (1, right));
        return (r * r + l * l) * 0.5;
    }

    // meanSquare for a run of pairs, each filter over the whole run at once.
    void meanSquares (const float* left, const float* right, double* out, int length) noexcept;

    // Tiny states go to zero so that silence never runs into denormals.
    void flush() noexcept;
};

// K-weighted loudness of a dry and a wet stereo pair, in 64-sample blocks, each with
// a gated short-term (0.4 s) and long-term (up to `window`) mean square. A span of 0
// means no reading yet. The engine reads the averages and spans directly.
class LoudnessMeter
{
public:
    static constexpr int blockLength = 64;

    void prepare (double newSampleRate);

    // One sample of each pair; true when it completed a block.
    bool process (float dryL, float dryR, float wetL, float wetR) noexcept
    {
        return accumulate (weighting[0].meanSquare (dryL, dryR), weighting[1].meanSquare (wetL, wetR));
    }

    // The same with the pairs already K-weighted: meters that watch the same signals
    // from the same reset share one set of filters, and their results do not change.
    bool accumulate (double dryMeanSquare, double wetMeanSquare) noexcept
    {
        blockSum[0] += dryMeanSquare;
        blockSum[1] += wetMeanSquare;

        if (++blockCount < blockLength)
            return false;

        completeBlock();
        return true;
    }

    void reset();

    double window = 3.0;
    double sampleRate = 48000.0;
    KWeightingFilter weighting[2];
    double shortAverage[2] {};
    double dryShortSpan = 0.0;
    double longAverage[2] {};
    double dryLongSpan = 0.0;
    double wetShortSpan = 0.0;
    double wetLongSpan = 0.0;
    double blockSum[2] {};
    int blockCount = 0;
    // Samples (0 dry, 1 wet) of blocks far over the short-term level in a row, and of
    // sound since a block last confirmed the long-term level.
    double loudSpan[2] {};
    double unconfirmedSpan[2] {};

private:
    void completeBlock() noexcept;
    void integrate (double power, double& shortMean, double& shortSpan, double& longMean, double& longSpan,
                    double& loud, double& unconfirmed) const noexcept;
};
