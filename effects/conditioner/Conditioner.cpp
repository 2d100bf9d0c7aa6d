/*
 * Splits each stereo sample into two bands, each the signal minus a one-pole lowpass whose weight
 * grows with the sample's size, slew limits each band and sums them. process loads the member
 * state into lane pairs, runs runFrame once per frame with left and right side by side, then
 * writes the state back, so successive calls continue one stream. The upper band works on the
 * doubled sample and keeps two lowpass states that take turns frame by frame, and whose turn it is
 * carries over in flip. There are no parameters; only the sample rate changes the coefficients.
 */
#include "effects/conditioner/Conditioner.h"

#include "effects/base/StereoLanes.h"
#include "effects/base/StereoSample.h"
#include "effects/host/Hosted.h"

#include <cmath>

namespace zevavorevi::tarnwick::fx_Conditioner {

namespace {

constexpr double upperWeightBase = 1.0 - 0.3333333333; // 0.6666666667000001
constexpr double lowerWeightBase = 1.0 - 0.6666666666; // 0.33333333340000004

// The block's coefficients, one per lane pair.
struct Coefficients
{
    Lanes upperCorner;
    Lanes lowerCorner;
    Lanes upperSlew;
    Lanes lowerSlew;
};

// Both channels' state side by side, held in registers for the length of a call.
struct State
{
    Lanes upperLast;
    Lanes lowerLast;
    Lanes upperLowpassA;
    Lanes upperLowpassB;
    Lanes lowerLowpassA;
    Lanes lowerLowpassB;
};

// 0 below 0, 1 above 1, anything else (NaN too) unchanged.
inline Lanes clampUnit(Lanes w)
{
    return select(w < splat(0.0), splat(0.0), select(w > splat(1.0), splat(1.0), w));
}

// Moves value at most limit away from last in either direction and stores the result as the new
// last, so the next frame is limited against what was output, not what came in. With last 0, value
// 0.1 and limit 0.0081 the result and the new last are both 0.0081.
inline Lanes slewLimit(Lanes value, Lanes& last, Lanes limit)
{
    const Lanes d = value - last;
    value = select(d > limit, last + limit, value);
    value = select(-d > limit, last - limit, value);
    last = value;
    return value;
}

// Each lane does exactly its channel's scalar operations.
inline Lanes runFrame(Lanes x, State& c, bool flip, const Coefficients& k)
{
    const Lanes t = x + x;
    // Before the corner scales it, the weight is 0.3333333334 plus a third of |t|, clamped: t 0
    // gives 0.3333333334, t 1 (x 0.5) gives 0.6666666667, and t 2 or more gives 1, so louder
    // samples move the lowpass faster and leave less in the upper band.
    const Lanes cU = clampUnit(splat(upperWeightBase) - (splat(1.0) - abs(t)) * splat(0.3333333333)) * k.upperCorner;
    // Frames alternate between the A and B states, so each of the two lowpasses sees only every
    // other frame of t.
    Lanes& upperLowpass = flip ? c.upperLowpassA : c.upperLowpassB;
    upperLowpass = (splat(1.0) - cU) * upperLowpass + cU * t;
    Lanes upper = t - upperLowpass;

    // The lower weight starts at 0.3333333334 for silence and reaches 1 at |x| 1, before the
    // corner scales it.
    const Lanes cL = clampUnit(abs(x) * splat(0.6666666666) + splat(lowerWeightBase)) * k.lowerCorner;
    Lanes& lowerLowpass = flip ? c.lowerLowpassA : c.lowerLowpassB;
    lowerLowpass = (splat(1.0) - cL) * lowerLowpass + cL * x;
    Lanes lower = x - lowerLowpass;

    upper = slewLimit(upper, c.upperLast, k.upperSlew);
    lower = slewLimit(lower, c.lowerLast, k.lowerSlew);
    return lower + upper;
}

} // namespace

Conditioner::Conditioner()
    : AudioEffectX(0)
{
    ditherStateL = sample::drawNoiseState();
    ditherStateR = sample::drawNoiseState();
}

template <typename Sample>
__attribute__((always_inline)) inline void Conditioner::process(Sample** inputs, Sample** outputs, int sampleFrames)
{
    const double overallScale = sample::overallScale(sampleRate);
    // Corners and slew limits all shrink in proportion to overallScale, so a larger scale lowers
    // both filter weights and allows smaller steps per frame.
    const Coefficients k{splat(2.0 * (0.287496 / overallScale)), splat(2.0 * (0.085184 / overallScale)),
                         splat(0.0081 / overallScale), splat(0.0256 / overallScale)};

    const Sample* inL = inputs[0];
    const Sample* inR = inputs[1];
    Sample* outL = outputs[0];
    Sample* outR = outputs[1];
    State c{lanes(upperLastL, upperLastR),         lanes(lowerLastL, lowerLastR),
            lanes(upperLowpassAL, upperLowpassAR), lanes(upperLowpassBL, upperLowpassBR),
            lanes(lowerLowpassAL, lowerLowpassAR), lanes(lowerLowpassBL, lowerLowpassBR)};
    NoiseLanes state = noiseLanes(ditherStateL, ditherStateR);
    // The A/B alternation continues from the previous call; phase goes back into flip after the
    // loop.
    bool phase = flip;

    for (int i = 0; i < sampleFrames; ++i)
    {
        const Lanes x = sample::guard(lanes(static_cast<double>(inL[i]), static_cast<double>(inR[i])), state);
        const Lanes y = runFrame(x, c, phase, k);
        phase = !phase;

        // The noise state advances once per frame, before writeOutputs uses it.
        state = sample::stepNoise(state);
        sample::writeOutputs(outL[i], outR[i], y, state);
    }

    flip = phase;
    ditherStateL = leftOf(state);
    ditherStateR = rightOf(state);
    const auto put = [](Lanes v, double& left, double& right) {
        left = leftOf(v);
        right = rightOf(v);
    };
    put(c.upperLast, upperLastL, upperLastR);
    put(c.lowerLast, lowerLastL, lowerLastR);
    put(c.upperLowpassA, upperLowpassAL, upperLowpassAR);
    put(c.upperLowpassB, upperLowpassBL, upperLowpassBR);
    put(c.lowerLowpassA, lowerLowpassAL, lowerLowpassAR);
    put(c.lowerLowpassB, lowerLowpassBL, lowerLowpassBR);
}

KIRVANE_PER_CPU void Conditioner::processFloatFrames(float** inputs, float** outputs, int sampleFrames)
{
    process(inputs, outputs, sampleFrames);
}

KIRVANE_PER_CPU void Conditioner::processDoubleFrames(double** inputs, double** outputs, int sampleFrames)
{
    process(inputs, outputs, sampleFrames);
}

void Conditioner::processReplacing(float** inputs, float** outputs, int sampleFrames)
{
    processFloatFrames(inputs, outputs, sampleFrames);
}

void Conditioner::processDoubleReplacing(double** inputs, double** outputs, int sampleFrames)
{
    processDoubleFrames(inputs, outputs, sampleFrames);
}

// With no parameters, every index is ignored and reads back as 0.
void Conditioner::setParameter(int, float) {}

float Conditioner::getParameter(int) const
{
    return 0.0f;
}

void Conditioner::getParameterName(int, char*) const {}
void Conditioner::getParameterDisplay(int, char*) const {}
void Conditioner::getParameterLabel(int, char*) const {}

bool Conditioner::getEffectName(char* name)
{
    copyText(name, "Conditioner", nameTextLength);
    return true;
}

bool Conditioner::getProductString(char* text)
{
    copyText(text, "tarnwick Conditioner", nameTextLength);
    return true;
}

int Conditioner::canDo(char* text)
{
    return canDoFromSet(text);
}

} // namespace zevavorevi::tarnwick::fx_Conditioner

namespace zevavorevi::tarnwick {

namespace {

struct Hosted final : HostedEffect<fx_Conditioner::Conditioner>
{
    using HostedEffect::HostedEffect;
    const char* getName() const override { return "Conditioner"; }
};

} // namespace

void registerConditioner()
{
    // Each instance is built with the seed createEffect derived for it.
    registerEffect("Conditioner", [](std::uint64_t seed) -> std::unique_ptr<Effect> {
        return std::make_unique<Hosted>(seed);
    });
}

} // namespace zevavorevi::tarnwick
