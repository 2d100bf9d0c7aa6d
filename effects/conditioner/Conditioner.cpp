#include "effects/conditioner/Conditioner.h"

#include "effects/host/Hosted.h"

#include <cmath>

namespace zevavorevi::tarnwick::fx_Conditioner {

namespace {

constexpr double upperWeightBase = 1.0 - 0.3333333333; // 0.6666666667000001
constexpr double lowerWeightBase = 1.0 - 0.6666666666; // 0.33333333340000004

struct Coefficients
{
    double upperCorner;
    double lowerCorner;
    double upperSlew;
    double lowerSlew;
};

inline double clampUnit(double w)
{
    if (w < 0.0)
        return 0.0;
    if (w > 1.0)
        return 1.0;
    return w;
}

inline double slewLimit(double value, double& last, double limit)
{
    const double d = value - last;
    if (d > limit)
        value = last + limit;
    if (-d > limit)
        value = last - limit;
    last = value;
    return value;
}

// One channel's fields, so both channels share the frame arithmetic.
struct Channel
{
    double& upperLast;
    double& lowerLast;
    double& upperLowpassA;
    double& upperLowpassB;
    double& lowerLowpassA;
    double& lowerLowpassB;
};

inline double runChannel(double x, const Channel& c, bool flip, const Coefficients& k)
{
    const double t = x + x;
    const double cU = clampUnit(upperWeightBase - (1.0 - std::fabs(t)) * 0.3333333333) * k.upperCorner;
    double& upperLowpass = flip ? c.upperLowpassA : c.upperLowpassB;
    upperLowpass = (1.0 - cU) * upperLowpass + cU * t;
    double upper = t - upperLowpass;

    const double cL = clampUnit(std::fabs(x) * 0.6666666666 + lowerWeightBase) * k.lowerCorner;
    double& lowerLowpass = flip ? c.lowerLowpassA : c.lowerLowpassB;
    lowerLowpass = (1.0 - cL) * lowerLowpass + cL * x;
    double lower = x - lowerLowpass;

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
void Conditioner::process(Sample** inputs, Sample** outputs, int sampleFrames)
{
    const double overallScale = sample::overallScale(sampleRate);
    const Coefficients k{2.0 * (0.287496 / overallScale), 2.0 * (0.085184 / overallScale),
                         0.0081 / overallScale, 0.0256 / overallScale};

    const Sample* inL = inputs[0];
    const Sample* inR = inputs[1];
    Sample* outL = outputs[0];
    Sample* outR = outputs[1];
    const Channel left{upperLastL, lowerLastL, upperLowpassAL, upperLowpassBL, lowerLowpassAL, lowerLowpassBL};
    const Channel right{upperLastR, lowerLastR, upperLowpassAR, upperLowpassBR, lowerLowpassAR, lowerLowpassBR};

    for (int i = 0; i < sampleFrames; ++i)
    {
        const double xL = sample::guard(static_cast<double>(inL[i]), ditherStateL);
        const double xR = sample::guard(static_cast<double>(inR[i]), ditherStateR);

        const double yL = runChannel(xL, left, flip, k);
        const double yR = runChannel(xR, right, flip, k);
        flip = !flip;

        ditherStateL = sample::stepNoise(ditherStateL);
        sample::writeOutput(outL[i], yL, ditherStateL);
        ditherStateR = sample::stepNoise(ditherStateR);
        sample::writeOutput(outR[i], yR, ditherStateR);
    }
}

void Conditioner::processReplacing(float** inputs, float** outputs, int sampleFrames)
{
    process(inputs, outputs, sampleFrames);
}

void Conditioner::processDoubleReplacing(double** inputs, double** outputs, int sampleFrames)
{
    process(inputs, outputs, sampleFrames);
}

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
    registerEffect("Conditioner", [](std::uint64_t seed) -> std::unique_ptr<Effect> {
        return std::make_unique<Hosted>(seed);
    });
}

} // namespace zevavorevi::tarnwick
