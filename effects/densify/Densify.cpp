#include "effects/densify/Densify.h"

#include "effects/host/Hosted.h"

#include <algorithm>
#include <cmath>

namespace zevavorevi::tarnwick::fx_Densify {

namespace {

constexpr double quarterTurn = 1.57079633; // the literal, not pi/2
constexpr double ringDecay = 0.915965594177219;

// Keeps both stage loops bounded for parameter values far outside 0..1;
// 9 is what a density value of 2 gives, so 0..2 behave as written.
constexpr double maximumDensityMagnitude = 9.0;

struct Shaper
{
    double density;
    double fraction;
    // Loud input hits the clamp often; its sine is the same call, made once.
    double sinAtClamp;
    double cosAtClamp;

    double sine(double arg) const { return arg == quarterTurn ? sinAtClamp : std::sin(arg); }
    double cosine(double arg) const { return arg == quarterTurn ? cosAtClamp : std::cos(arg); }

    double operator()(double v) const
    {
        for (double count = density; count > 1.0; count -= 1.0)
        {
            const bool positive = v > 0.0;
            v = sine(std::min(std::fabs(v) * quarterTurn, quarterTurn));
            if (!positive)
                v = -v;
        }
        double b = std::min(std::fabs(v) * quarterTurn, quarterTurn);
        b = density > 0.0 ? sine(b) : 1.0 - cosine(b);
        if (v > 0.0)
            return b * fraction + (1.0 - fraction) * v;
        return (1.0 - fraction) * v - b * fraction;
    }
};

struct Settings
{
    Shaper shaper;
    double a;
    double gain;
    double wet;
};

// One channel's fields, so both channels share the frame arithmetic.
struct Channel
{
    double* history;
    double& ringA;
    double& ringB;
    double& carry;
    double& lowpassIn;
    double& lowpassHalf;
};

inline double runChannel(double x, const Channel& c, const Settings& s)
{
    double* h = c.history;
    const double half = ((h[0] - h[1]) * 0.041421356237309505 + (h[2] + x)) * 0.5;
    h[0] = h[1];
    h[1] = h[2];
    h[2] = x;

    c.lowpassHalf = (1.0 - s.a) * c.lowpassHalf + half * s.a;
    const double u = s.shaper(half - c.lowpassHalf);
    c.ringA = c.ringA * ringDecay;
    c.ringB = c.ringB * ringDecay;
    const double dh = u - half;
    c.ringB = dh + c.ringB;
    c.ringA = c.ringA - dh;
    const double q1 = c.ringB;

    c.lowpassIn = (1.0 - s.a) * c.lowpassIn + x * s.a;
    const double v = s.shaper(x - c.lowpassIn);
    c.ringA = c.ringA * ringDecay;
    c.ringB = c.ringB * ringDecay;
    const double dx = v - x;
    c.ringA = dx + c.ringA;
    c.ringB = c.ringB - dx;

    const double y = ((c.ringA * ringDecay + q1 * ringDecay) + c.carry) / 1.187 + x;
    c.carry = c.ringA * ringDecay * 0.5;
    return (y * s.gain) * s.wet + (1.0 - s.wet) * x;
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
void Densify::process(Sample** inputs, Sample** outputs, int sampleFrames)
{
    const double overallScale = sample::overallScale(sampleRate);

    double d = static_cast<double>(densityValue) * 5.0 - 1.0;
    d = std::clamp(d, -maximumDensityMagnitude, maximumDensityMagnitude);
    double fraction = std::fabs(d);
    while (fraction > 1.0)
        fraction -= 1.0;
    // Through a volatile so the compiler cannot fold it: it must be the library's value.
    volatile double clamp = quarterTurn;
    const Settings s{{d * std::fabs(d), fraction, std::sin(clamp), std::cos(clamp)},
                     static_cast<double>(std::pow(highpassValue, 3.0f)) / overallScale,
                     static_cast<double>(outputValue),
                     static_cast<double>(dryWetValue)};

    const Sample* inL = inputs[0];
    const Sample* inR = inputs[1];
    Sample* outL = outputs[0];
    Sample* outR = outputs[1];
    const Channel left{historyL, ringAL, ringBL, carryL, lowpassInL, lowpassHalfL};
    const Channel right{historyR, ringAR, ringBR, carryR, lowpassInR, lowpassHalfR};

    for (int i = 0; i < sampleFrames; ++i)
    {
        const double xL = sample::guard(static_cast<double>(inL[i]), ditherStateL);
        const double xR = sample::guard(static_cast<double>(inR[i]), ditherStateR);

        const double yL = runChannel(xL, left, s);
        const double yR = runChannel(xR, right, s);

        ditherStateL = sample::stepNoise(ditherStateL);
        sample::writeOutput(outL[i], yL, ditherStateL);
        ditherStateR = sample::stepNoise(ditherStateR);
        sample::writeOutput(outR[i], yR, ditherStateR);
    }
}

void Densify::processReplacing(float** inputs, float** outputs, int sampleFrames)
{
    process(inputs, outputs, sampleFrames);
}

void Densify::processDoubleReplacing(double** inputs, double** outputs, int sampleFrames)
{
    process(inputs, outputs, sampleFrames);
}

void Densify::setParameter(int index, float value)
{
    switch (index)
    {
        case density: densityValue = value; break;
        case highpass: highpassValue = value; break;
        case output: outputValue = value; break;
        case dryWet: dryWetValue = value; break;
        default: break;
    }
}

float Densify::getParameter(int index) const
{
    switch (index)
    {
        case density: return densityValue;
        case highpass: return highpassValue;
        case output: return outputValue;
        case dryWet: return dryWetValue;
        default: return 0.0f;
    }
}

void Densify::getParameterName(int index, char* text) const
{
    if (index >= 0 && index < parameterCount)
        copyText(text, parameterNames[index], parameterTextLength);
}

void Densify::getParameterDisplay(int index, char* text) const
{
    if (index == density)
        formatParameterValue(static_cast<float>(static_cast<double>(densityValue) * 5.0 - 1.0), text, parameterTextLength);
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
