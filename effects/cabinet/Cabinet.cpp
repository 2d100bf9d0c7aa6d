#include "effects/cabinet/Cabinet.h"

#include "effects/base/CubeRoot.h"
#include "effects/cabinet/CabinetModels.h"
#include "effects/host/Hosted.h"

#include <cmath>
#include <cstring>

namespace zevavorevi::tarnwick::fx_Cabinet {

namespace {

constexpr double decay = 0.94;

const char* const parameterNames[Cabinet::parameterCount] = {"CabType", "Intense", "Rm Loud",
                                                             "CabSize", "OffAxis", "Output"};

// Rises limited to rise, falls to fall, both tested on the unclamped difference.
inline double slewLimit(double value, double& last, double rise, double fall)
{
    const double d = value - last;
    double limited = value;
    if (d > rise)
        limited = last + rise;
    if (-d > fall)
        limited = last - fall;
    last = limited;
    return limited;
}

// The size stage for one sample against one of its integrators.
inline double sizeStage(double in, double* softState, int slot, const Cabinet::BlockSettings& s, double offAxisDry)
{
    double v = in * s.softSize + softState[slot];
    v = v - v * v * v * s.softSize;
    if (v > 0.0)
        v -= s.softLeak;
    if (v < 0.0)
        v += s.softLeak;
    softState[slot] = v;
    if (std::fabs(v) > 100.0)
    {
        softState[0] = softState[1] = softState[2] = softState[3] = 0.0;
        v = 0.0;
    }
    return v / s.softNorm * static_cast<double>(s.offAxisMix) + in * offAxisDry;
}

inline double decayTerm(double* decayPair, double e, bool flip)
{
    decayPair[0] = decayPair[0] * decay;
    decayPair[1] = decayPair[1] * decay;
    double c;
    if (flip)
    {
        decayPair[0] += e;
        decayPair[1] -= e;
        c = decayPair[0];
    }
    else
    {
        decayPair[1] += e;
        decayPair[0] -= e;
        c = decayPair[1];
    }
    return decay * c;
}

// Steps 1 to 7 of the chain but the delay line (Cabinet::pushDelay): history, slews, loudness.
// Returns the speaker model's level.
struct FrontResult
{
    double h;
    double xs;
    double hd;
    double level;
};

inline FrontResult runFront(double x, Cabinet::ChannelState& c, int ringIndex, const Cabinet::BlockSettings& s)
{
    FrontResult r;
    r.h = ((c.inputHistory[0] - c.inputHistory[1]) * 0.05 + c.inputHistory[2] + x) * 0.5;
    c.inputHistory[0] = c.inputHistory[1];
    c.inputHistory[1] = c.inputHistory[2];
    c.inputHistory[2] = x;

    r.xs = slewLimit(x, c.inLast, s.riseLimit, s.fallLimit);
    const double hs = slewLimit(r.h, c.halfInLast, s.riseLimit, s.fallLimit);
    r.hd = hs - r.xs;

    const double window = static_cast<double>(s.averageWindow);
    const double magnitude = std::fabs(r.xs);
    c.levelRing[ringIndex] = magnitude;
    c.levelRing[ringIndex + 10] = magnitude;
    double average = ((c.levelRing[ringIndex] / window + c.levelAverage) - c.levelRing[ringIndex + s.averageWindow] / window)
                     - 0.0001;
    if (average < 0.0)
        average = 0.0;
    else if (average > 13.0)
        average = 13.0;
    c.levelAverage = average;

    r.level = c.levelAverage / window * s.levelScale;
    return r;
}

// Steps 9 to 17, given the model output.
inline void runBack(double x, const FrontResult& f, double fir, Cabinet::ChannelState& c, bool flip,
                    const Cabinet::BlockSettings& s)
{
    const double intensity = static_cast<double>(s.intensity);
    const double out = (f.xs * (1.0 - intensity) + fir * intensity) / (1.0 + 4.0 * intensity);
    const double hout = out + f.hd;

    const double os = slewLimit(out, c.outLast, s.riseLimit, s.fallLimit);
    const double hos = slewLimit(hout, c.halfOutLast, s.riseLimit, s.fallLimit);

    const double offAxisDry = 1.0 - static_cast<double>(s.offAxisMix);
    const double m = sizeStage(os, c.softState, flip ? 0 : 1, s, offAxisDry);
    const double hm = sizeStage(hos, c.softState, flip ? 2 : 3, s, offAxisDry);

    const double halfTerm = decayTerm(c.decayPair, hm - f.h, flip);
    const double mainTerm = decayTerm(c.decayPair, m - x, flip);

    double y = mainTerm + halfTerm + c.heldMainHalf + x;
    c.heldMainHalf = mainTerm * 0.5;

    const double d = y - c.finalLast;
    if (d > s.outRiseLimit)
        y = c.finalLast + s.outRiseLimit;
    if (-d > s.outFallLimit)
        y = c.finalLast - s.outFallLimit;
    c.finalLast = y;
    y = y / s.outTrim * static_cast<double>(s.cabOutputGain);

    double* slot = c.outputSlots;
    switch (s.cycleLength)
    {
        case 4:
            slot[0] = slot[4];
            slot[2] = (slot[0] + y) * 0.5;
            slot[1] = (slot[2] + slot[0]) * 0.5;
            slot[3] = (y + slot[2]) * 0.5;
            slot[4] = y;
            break;
        case 3:
            slot[0] = slot[3];
            slot[1] = (2.0 * slot[0] + y) / 3.0;
            slot[2] = (slot[0] + 2.0 * y) / 3.0;
            slot[3] = y;
            break;
        case 2:
            slot[0] = slot[2];
            slot[1] = (slot[0] + y) * 0.5;
            slot[2] = y;
            break;
        default:
            slot[0] = y;
            break;
    }
}

} // namespace

Cabinet::Cabinet()
    : AudioEffectX(parameterCount)
{
    ditherStateL = sample::drawNoiseState();
    ditherStateR = sample::drawNoiseState();
}

// Step 6 for both channels: the lines move on by one entry, the new one first.
void Cabinet::pushDelay(double newestLeft, double newestRight)
{
    if (delayHead == 0)
    {
        std::memmove(delayLines + 2 * (delayCapacity - delayKept), delayLines, sizeof(double) * 2 * delayKept);
        delayHead = delayCapacity - delayKept;
    }
    --delayHead;
    delayLines[2 * delayHead] = newestLeft;
    delayLines[2 * delayHead + 1] = newestRight;
}

Cabinet::BlockSettings Cabinet::blockSettings() const
{
    BlockSettings s;

    double cycles = std::floor(static_cast<double>(sampleRate) * (1.0 / 44100.0));
    if (!(cycles >= 1.0)) // also NaN
        cycles = 1.0;
    else if (cycles > 4.0)
        cycles = 4.0;
    s.cycleLength = static_cast<int>(cycles);

    const double model = std::floor(static_cast<double>(parameters[cabType]) * 5.999) + 1.0;
    s.cabModel = (model >= 1.0 && model <= static_cast<double>(cabModelCount)) ? static_cast<int>(model) : 0;

    const float intenseValue = parameters[intense];
    const float intenseSquared = intenseValue * intenseValue;
    s.intensity = intenseSquared * intenseSquared;

    const double quiet = 1.0 - static_cast<double>(parameters[roomLoudness]);
    s.riseLimit = quiet * quiet * quiet * quiet * quiet + 0.021;
    s.fallLimit = exactCubeRoot(s.riseLimit);
    s.outRiseLimit = std::sqrt(s.fallLimit);
    s.outFallLimit = exactCubeRoot(s.outRiseLimit);
    s.outTrim = std::sqrt(s.outFallLimit);

    const double size = static_cast<double>(parameters[cabSize]);
    s.softSize = (1.0 - size) * 0.125 + 0.0298;
    s.softLeak = s.softSize * s.softSize * 0.125;
    s.softNorm = s.softSize * 12.0 + 0.12;

    // 4 + trunc(5 * size), held to 4..9 so the level ring is never read outside.
    double windowSteps = size * -5.0;
    if (!(windowSteps > -5.0))
        windowSteps = -5.0;
    else if (windowSteps > 0.0)
        windowSteps = 0.0;
    s.averageWindow = 4 - static_cast<int>(windowSteps);

    const float offAxisValue = parameters[offAxis];
    s.offAxisMix = offAxisValue * offAxisValue * offAxisValue;
    s.cabOutputGain = parameters[output] * parameters[output];

    const float roomSquared = parameters[roomLoudness] * parameters[roomLoudness];
    s.levelScale = 5.0 * static_cast<double>(intenseSquared) * static_cast<double>(roomSquared);
    return s;
}

template <typename Sample>
void Cabinet::process(Sample** inputs, Sample** outputs, int sampleFrames)
{
    const BlockSettings s = blockSettings();
    if (cycleCounter > s.cycleLength - 1)
        cycleCounter = s.cycleLength - 1;

    const Sample* inL = inputs[0];
    const Sample* inR = inputs[1];
    Sample* outL = outputs[0];
    Sample* outR = outputs[1];

    int i = 0;
    if (s.cycleLength == 1)
    {
        // Every frame is processed: run four at a time so the eight model sums,
        // each still added in tap order, overlap instead of waiting on each other.
        // Nothing of the front steps (1 to 8) depends on the back steps (9 to 17).
        constexpr int g = groupFrames;
        static_assert(g == cabModelGroupFrames, "one model sum per frame and channel");
        for (; i + g <= sampleFrames; i += g)
        {
            std::uint32_t stateL[g + 1];
            std::uint32_t stateR[g + 1];
            stateL[0] = ditherStateL;
            stateR[0] = ditherStateR;
            for (int k = 0; k < g; ++k)
            {
                stateL[k + 1] = sample::stepNoise(stateL[k]);
                stateR[k + 1] = sample::stepNoise(stateR[k]);
            }

            double xL[g];
            double xR[g];
            FrontResult fL[g];
            FrontResult fR[g];
            for (int k = 0; k < g; ++k)
            {
                xL[k] = sample::guard(static_cast<double>(inL[i + k]), stateL[k]);
                xR[k] = sample::guard(static_cast<double>(inR[i + k]), stateR[k]);
            }
            for (int k = 0; k < g; ++k)
            {
                if (ringIndex < 0 || ringIndex > 10)
                    ringIndex = 10;
                fL[k] = runFront(xL[k], left, ringIndex, s);
                fR[k] = runFront(xR[k], right, ringIndex, s);
                --ringIndex;
                pushDelay(fL[k].xs, fR[k].xs);
            }

            // Frame k's line is the last frame's, (g - 1 - k) entries on.
            double levels[2 * g];
            for (int k = 0; k < g; ++k)
            {
                levels[2 * k] = fL[k].level;
                levels[2 * k + 1] = fR[k].level;
            }
            double fir[2 * g];
            cabModelSumStereoGroup(s.cabModel, delayLines + 2 * delayHead, levels, fir);

            for (int k = 0; k < g; ++k)
            {
                runBack(xL[k], fL[k], fir[2 * k], left, flip, s);
                runBack(xR[k], fR[k], fir[2 * k + 1], right, flip, s);
                flip = !flip;
                sample::writeOutput(outL[i + k], left.outputSlots[0], stateL[k + 1]);
                sample::writeOutput(outR[i + k], right.outputSlots[0], stateR[k + 1]);
            }
            ditherStateL = stateL[g];
            ditherStateR = stateR[g];
        }
    }

    for (; i < sampleFrames; ++i)
    {
        const double xL = sample::guard(static_cast<double>(inL[i]), ditherStateL);
        const double xR = sample::guard(static_cast<double>(inR[i]), ditherStateR);

        ++cycleCounter;
        if (cycleCounter == s.cycleLength)
        {
            if (ringIndex < 0 || ringIndex > 10)
                ringIndex = 10;
            const FrontResult fL = runFront(xL, left, ringIndex, s);
            const FrontResult fR = runFront(xR, right, ringIndex, s);
            --ringIndex;
            pushDelay(fL.xs, fR.xs);

            double firL;
            double firR;
            cabModelSumStereo(s.cabModel, delayLines + 2 * delayHead, fL.level, fR.level, firL, firR);

            runBack(xL, fL, firL, left, flip, s);
            runBack(xR, fR, firR, right, flip, s);
            flip = !flip;
            cycleCounter = 0;
        }

        const double yL = left.outputSlots[cycleCounter];
        const double yR = right.outputSlots[cycleCounter];
        ditherStateL = sample::stepNoise(ditherStateL);
        sample::writeOutput(outL[i], yL, ditherStateL);
        ditherStateR = sample::stepNoise(ditherStateR);
        sample::writeOutput(outR[i], yR, ditherStateR);
    }
}

void Cabinet::processReplacing(float** inputs, float** outputs, int sampleFrames)
{
    process(inputs, outputs, sampleFrames);
}

void Cabinet::processDoubleReplacing(double** inputs, double** outputs, int sampleFrames)
{
    process(inputs, outputs, sampleFrames);
}

void Cabinet::setParameter(int index, float value)
{
    if (index >= 0 && index < parameterCount)
        parameters[index] = value;
}

float Cabinet::getParameter(int index) const
{
    return (index >= 0 && index < parameterCount) ? parameters[index] : 0.0f;
}

void Cabinet::getParameterName(int index, char* text) const
{
    if (index >= 0 && index < parameterCount)
        copyText(text, parameterNames[index], parameterTextLength);
}

void Cabinet::getParameterDisplay(int index, char* text) const
{
    if (index == cabType)
    {
        // Truncation, as the name is picked: slightly below 0 still reads as model 1.
        const double model = static_cast<double>(parameters[cabType]) * 5.999;
        if (model > -1.0 && model < static_cast<double>(cabModelCount))
            copyText(text, cabModelTable[static_cast<int>(model)].name, parameterTextLength);
    }
    else if (index > cabType && index < parameterCount)
    {
        formatParameterValue(parameters[index], text, parameterTextLength);
    }
}

void Cabinet::getParameterLabel(int index, char* text) const
{
    if (index >= 0 && index < parameterCount)
        copyText(text, "", parameterTextLength);
}

bool Cabinet::getEffectName(char* name)
{
    copyText(name, "Cabinet", nameTextLength);
    return true;
}

bool Cabinet::getProductString(char* text)
{
    copyText(text, "tarnwick Cabinet", nameTextLength);
    return true;
}

int Cabinet::getChunk(void** data)
{
    return chunkFromParameters(data);
}

int Cabinet::setChunk(const void* data)
{
    return parametersFromChunk(data);
}

int Cabinet::canDo(char* text)
{
    return canDoFromSet(text);
}

} // namespace zevavorevi::tarnwick::fx_Cabinet

namespace zevavorevi::tarnwick {

namespace {

struct Hosted final : HostedEffect<fx_Cabinet::Cabinet>
{
    using HostedEffect::HostedEffect;
    const char* getName() const override { return "Cabinet"; }
};

} // namespace

void registerCabinet()
{
    registerEffect("Cabinet", [](std::uint64_t seed) -> std::unique_ptr<Effect> {
        return std::make_unique<Hosted>(seed);
    });
}

} // namespace zevavorevi::tarnwick
