/*
 * Saturates a stereo signal: each frame, a half-sample estimate from the input history and the
 * sample itself are each highpassed by a one-pole lowpass and passed through a sine shaper, and
 * only what the shaper changed is pushed into two decaying accumulators, whose decayed sum plus a
 * carry, scaled down, is added to the input. process turns the four parameters into Settings once
 * per call, loads the member state into lane pairs, runs runFrame frame by frame and writes the
 * state back. The shaper's number of stages and its blend both come from Density, mapped to -1..4
 * and squared with its sign kept.
 */
#include "effects/densify/Densify.h"

#include "effects/base/Sine.h"
#include "effects/base/StereoLanes.h"
#include "effects/base/StereoSample.h"
#include "effects/host/Hosted.h"

#include <algorithm>
#include <cmath>

namespace zevavorevi::tarnwick::fx_Densify {

namespace {

using zevavorevi::tarnwick::Lanes;

constexpr double quarterTurn = 1.57079633; // the literal, not pi/2
static_assert(quarterTurn == sineRangeTop, "the sine covers every argument the shaper makes");
constexpr double ringDecay = 0.915965594177219;

// Keeps both stage loops bounded for parameter values far outside 0..1;
// 9 is what a density value of 2 gives, so 0..2 behave as written.
constexpr double maximumDensityMagnitude = 9.0;

// The shaper for both channels side by side. Every lane does the scalar
// operations of its own channel; the sine and cosine are rounded to nearest on
// every platform (the C libraries' are not, and differ from each other).
struct Shaper
{
    double density;
    Lanes fraction;
    Lanes rest; // 1 - fraction

    static Lanes sine(Lanes arg) { return exactSine(arg); }
    static Lanes cosine(Lanes arg) { return lanes(exactCosine(leftOf(arg)), exactCosine(rightOf(arg))); }

    // min(|v| * quarterTurn, quarterTurn), as std::min picks.
    static Lanes argument(Lanes v)
    {
        const Lanes limit = splat(quarterTurn);
        const Lanes a = abs(v) * limit;
        return select(limit < a, limit, a);
    }

    Lanes operator()(Lanes v) const
    {
        const Lanes zero = splat(0.0);
        // Each pass while count exceeds 1 applies one full sine stage with the sign kept: density
        // 4 (Density 0.6, d 2) runs three passes, and density 81 at the clamp runs eighty.
        for (double count = density; count > 1.0; count -= 1.0)
        {
            const LaneMask positive = v > zero;
            const Lanes s = sine(argument(v));
            v = select(positive, s, -s);
        }
        Lanes b = argument(v);
        // Positive density ends with a sine stage, zero or negative density with one minus the
        // cosine, which stays near 0 for small inputs.
        b = density > 0.0 ? sine(b) : splat(1.0) - cosine(b);
        // The last stage, given v's sign, is blended with v by fraction: fraction 0 returns v
        // unchanged and fraction 1 returns only the signed stage.
        return select(v > zero, b * fraction + rest * v, rest * v - b * fraction);
    }
};

struct Settings
{
    Shaper shaper;
    Lanes a;
    Lanes keep; // 1 - a
    Lanes gain;
    Lanes wet;
    Lanes dry; // 1 - wet
};

// Both channels' state, held in registers for the length of a call.
struct State
{
    Lanes h0, h1, h2;
    Lanes ringA, ringB, carry, lowpassIn, lowpassHalf;
};

inline Lanes runFrame(Lanes x, State& c, const Settings& s)
{
    const Lanes k = splat(ringDecay);
    // Estimates the point between the previous input h2 and x: their mean plus half the weighted
    // difference of h0 and h1, the two inputs before.
    const Lanes half = ((c.h0 - c.h1) * splat(0.041421356237309505) + (c.h2 + x)) * splat(0.5);
    c.h0 = c.h1;
    c.h1 = c.h2;
    c.h2 = x;

    // With Highpass at 0, a is 0 and keep is 1, so the lowpass stays at its stored value and the
    // shaper gets half minus that value.
    c.lowpassHalf = s.keep * c.lowpassHalf + half * s.a;
    const Lanes u = s.shaper(half - c.lowpassHalf);
    // Both accumulators decay before each of the two updates, twice per frame; the half sample's
    // change goes into ringB with one sign and ringA with the other, and the full sample's the
    // other way round.
    c.ringA = c.ringA * k;
    c.ringB = c.ringB * k;
    const Lanes dh = u - half;
    c.ringB = dh + c.ringB;
    c.ringA = c.ringA - dh;
    const Lanes q1 = c.ringB;

    c.lowpassIn = s.keep * c.lowpassIn + x * s.a;
    const Lanes v = s.shaper(x - c.lowpassIn);
    c.ringA = c.ringA * k;
    c.ringB = c.ringB * k;
    // Only the shaper's change reaches the accumulators: if the shaper returned its input, dh and
    // dx would be 0, the rings would only decay and y would approach x.
    const Lanes dx = v - x;
    c.ringA = dx + c.ringA;
    c.ringB = c.ringB - dx;

    // The input plus both accumulators, decayed once more, and half of last frame's decayed ringA,
    // all of the added part divided by 1.187.
    const Lanes y = ((c.ringA * k + q1 * k) + c.carry) / splat(1.187) + x;
    // carry holds half of this frame's decayed ringA for the next frame's sum.
    c.carry = c.ringA * k * splat(0.5);
    // The output level applies to the processed signal only; the dry share is the untouched input.
    return (y * s.gain) * s.wet + s.dry * x;
}

const char* const parameterNames[Densify::parameterCount] = {"Density", "Highpass", "Output", "Dry/Wet"};

} // namespace

Densify::Densify()
    : AudioEffectX(parameterCount)
{
    ditherStateL = sample::drawNoiseState();
    ditherStateR = sample::drawNoiseState();
}

template <typename Sample>
__attribute__((always_inline)) inline void Densify::process(Sample** inputs, Sample** outputs, int sampleFrames)
{
    const double overallScale = sample::overallScale(sampleRate);

    // Density 0..1 maps to d -1..4: the default 0.2 gives d 0, and the 0.4 that DriveEngine sets
    // gives d 1.
    double d = static_cast<double>(densityValue) * 5.0 - 1.0;
    d = std::clamp(d, -maximumDensityMagnitude, maximumDensityMagnitude);
    // fraction is |d| brought into 0..1 by whole steps, with whole numbers kept at 1: d 2.5 gives
    // 0.5, d 2 gives 1 and d 0 gives 0, which makes the shaper return its input.
    double fraction = std::fabs(d);
    while (fraction > 1.0)
        fraction -= 1.0;
    // The lowpass weight is Highpass cubed over overallScale: Highpass 0.5 gives 0.125 /
    // overallScale.
    const double a = static_cast<double>(std::pow(highpassValue, 3.0f)) / overallScale;
    const double wet = static_cast<double>(dryWetValue);
    // The shaper's density is d times |d|, so its sign follows d; d 1 gives 1 and d 2 gives 4.
    const Settings s{{d * std::fabs(d), splat(fraction), splat(1.0 - fraction)},
                     splat(a),
                     splat(1.0 - a),
                     splat(static_cast<double>(outputValue)),
                     splat(wet),
                     splat(1.0 - wet)};

    const Sample* inL = inputs[0];
    const Sample* inR = inputs[1];
    Sample* outL = outputs[0];
    Sample* outR = outputs[1];
    State c{lanes(historyL[0], historyR[0]), lanes(historyL[1], historyR[1]),
            lanes(historyL[2], historyR[2]), lanes(ringAL, ringAR),
            lanes(ringBL, ringBR),           lanes(carryL, carryR),
            lanes(lowpassInL, lowpassInR),   lanes(lowpassHalfL, lowpassHalfR)};
    NoiseLanes state = noiseLanes(ditherStateL, ditherStateR);

    for (int i = 0; i < sampleFrames; ++i)
    {
        const Lanes x = sample::guard(lanes(static_cast<double>(inL[i]), static_cast<double>(inR[i])), state);
        const Lanes y = runFrame(x, c, s);

        state = sample::stepNoise(state);
        sample::writeOutputs(outL[i], outR[i], y, state);
    }

    ditherStateL = leftOf(state);
    ditherStateR = rightOf(state);
    const auto put = [](Lanes v, double& left, double& right) {
        left = leftOf(v);
        right = rightOf(v);
    };
    put(c.h0, historyL[0], historyR[0]);
    put(c.h1, historyL[1], historyR[1]);
    put(c.h2, historyL[2], historyR[2]);
    put(c.ringA, ringAL, ringAR);
    put(c.ringB, ringBL, ringBR);
    put(c.carry, carryL, carryR);
    put(c.lowpassIn, lowpassInL, lowpassInR);
    put(c.lowpassHalf, lowpassHalfL, lowpassHalfR);
}

KIRVANE_PER_CPU void Densify::processFloatFrames(float** inputs, float** outputs, int sampleFrames)
{
    process(inputs, outputs, sampleFrames);
}

KIRVANE_PER_CPU void Densify::processDoubleFrames(double** inputs, double** outputs, int sampleFrames)
{
    process(inputs, outputs, sampleFrames);
}

void Densify::processReplacing(float** inputs, float** outputs, int sampleFrames)
{
    processFloatFrames(inputs, outputs, sampleFrames);
}

void Densify::processDoubleReplacing(double** inputs, double** outputs, int sampleFrames)
{
    processDoubleFrames(inputs, outputs, sampleFrames);
}

void Densify::setParameter(int index, float value)
{
    switch (index)
    {
        case density:
            densityValue = value;
            break;
        case highpass:
            highpassValue = value;
            break;
        case output:
            outputValue = value;
            break;
        case dryWet:
            dryWetValue = value;
            break;
        default:
            break;
    }
}

float Densify::getParameter(int index) const
{
    switch (index)
    {
        case density:
            return densityValue;
        case highpass:
            return highpassValue;
        case output:
            return outputValue;
        case dryWet:
            return dryWetValue;
        default:
            return 0.0f;
    }
}

void Densify::getParameterName(int index, char* text) const
{
    if (index >= 0 && index < parameterCount)
        copyText(text, parameterNames[index], parameterTextLength);
}

void Densify::getParameterDisplay(int index, char* text) const
{
    // Density is shown as d before the clamp, the value the shaper is built from; the other
    // parameters are shown as stored.
    if (index == density)
        formatParameterValue(static_cast<float>(static_cast<double>(densityValue) * 5.0 - 1.0), text,
                             parameterTextLength);
    else if (index > density && index < parameterCount)
        formatParameterValue(getParameter(index), text, parameterTextLength);
}

void Densify::getParameterLabel(int index, char* text) const
{
    if (index >= 0 && index < parameterCount)
        copyText(text, "", parameterTextLength);
}

bool Densify::getEffectName(char* name)
{
    copyText(name, "Densify", nameTextLength);
    return true;
}

bool Densify::getProductString(char* text)
{
    copyText(text, "tarnwick Densify", nameTextLength);
    return true;
}

int Densify::getChunk(void** data)
{
    return chunkFromParameters(data);
}

int Densify::setChunk(void* data)
{
    return parametersFromChunk(data);
}

int Densify::canDo(char* text)
{
    return canDoFromSet(text);
}

} // namespace zevavorevi::tarnwick::fx_Densify

namespace zevavorevi::tarnwick {

namespace {

struct Hosted final : HostedEffect<fx_Densify::Densify>
{
    using HostedEffect::HostedEffect;
    const char* getName() const override { return "Densify"; }
};

} // namespace

void registerDensify()
{
    registerEffect("Densify", [](std::uint64_t seed) -> std::unique_ptr<Effect> {
        return std::make_unique<Hosted>(seed);
    });
}

} // namespace zevavorevi::tarnwick
