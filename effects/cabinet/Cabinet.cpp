/*
 * Runs the speaker stage one stereo frame at a time. blockSettings turns the sample rate and the
 * six parameters into per-call settings, and runFront guards, slews and measures the loudness of
 * each input. pushDelay adds the slewed input to the interleaved delay lines, a speaker model sums
 * those lines weighted by the loudness, and runBack mixes, slews, saturates and decays the result
 * into output slots. At cycleLength 1, frames go four at a time through one grouped model sum;
 * otherwise only every cycleLength-th frame runs the chain and the frames in between read
 * interpolated slots. Dither states, ringIndex, flip and the slew and integrator memories carry
 * over between calls, so frames must arrive in order.
 */
#include "effects/cabinet/Cabinet.h"

#include "effects/base/CubeRoot.h"
#include "effects/cabinet/CabinetModels.h"
#include "effects/host/Hosted.h"

#include <cmath>
#include <cstring>

namespace zevavorevi::tarnwick::fx_Cabinet {

namespace {

// Each processed frame shrinks both decay-pair values by this factor, and decayTerm scales its
// returned value by it once more.
constexpr double decay = 0.94;

// Indexed by the Parameter enum, so the order must stay cabType, intense, roomLoudness, cabSize,
// offAxis, output.
const char* const parameterNames[Cabinet::parameterCount] = {"CabType", "Intense", "Rm Loud",
                                                             "CabSize", "OffAxis", "Output"};

using ChannelState = Cabinet::ChannelState;

// The block values the chain uses, as lane pairs.
struct Coefficients
{
    // Splats the per-call settings into lanes so both channels use identical values; for example,
    // intensity 0.19 gives dry 0.81 and mixNorm 1.76.
    explicit Coefficients(const Cabinet::BlockSettings& s)
        : rise(splat(s.riseLimit)),
          fall(splat(s.fallLimit)),
          outRise(splat(s.outRiseLimit)),
          outFall(splat(s.outFallLimit)),
          outTrim(splat(s.outTrim)),
          softSize(splat(s.softSize)),
          softLeak(splat(s.softLeak)),
          softNorm(splat(s.softNorm)),
          window(splat(static_cast<double>(s.averageWindow))),
          levelScale(splat(s.levelScale)),
          intensity(splat(static_cast<double>(s.intensity))),
          dry(splat(1.0 - static_cast<double>(s.intensity))),
          mixNorm(splat(1.0 + 4.0 * static_cast<double>(s.intensity))),
          offAxisMix(splat(static_cast<double>(s.offAxisMix))),
          offAxisDry(splat(1.0 - static_cast<double>(s.offAxisMix))),
          outputGain(splat(static_cast<double>(s.cabOutputGain))),
          averageWindow(s.averageWindow),
          cycleLength(s.cycleLength)
    {
    }

    Lanes rise, fall, outRise, outFall, outTrim;
    Lanes softSize, softLeak, softNorm;
    Lanes window, levelScale;
    Lanes intensity, dry, mixNorm;
    Lanes offAxisMix, offAxisDry, outputGain;
    int averageWindow;
    int cycleLength;
};

// Rises limited to rise, falls to fall, both tested on the unclamped difference.
inline Lanes slewLimit(Lanes value, StereoPair& lastStored, Lanes rise, Lanes fall)
{
    const Lanes last = load(lastStored);
    const Lanes d = value - last;
    // With positive rise and fall at most one of the two selects fires; the limited value is
    // stored, so the next frame measures its difference from it.
    Lanes limited = select(d > rise, last + rise, value);
    limited = select(-d > fall, last - fall, limited);
    store(lastStored, limited);
    return limited;
}

// What steps 1 to 7 hand on to the rest of the chain.
struct Front
{
    Lanes x;     // guarded input
    Lanes h;     // halfway estimate
    Lanes xs;    // slew-limited input, the delay line's new entry
    Lanes hd;    // halfway offset
    Lanes level; // the speaker model's loudness level
};

// Steps 1 to 5 and 7; step 6 is Cabinet::pushDelay.
inline Front runFront(Lanes x, ChannelState& c, int ringIndex, const Coefficients& k)
{
    Front f;
    f.x = x;
    const Lanes h0 = load(c.inputHistory[0]);
    const Lanes h1 = load(c.inputHistory[1]);
    const Lanes h2 = load(c.inputHistory[2]);
    // Averages the previous input h2 with x, nudged by 0.05 of the older difference h0 - h1; for
    // example, h0 = 0, h1 = 0, h2 = 0.2 and x = 0.4 give 0.3. The history then shifts so that h2
    // holds x.
    f.h = ((h0 - h1) * splat(0.05) + h2 + x) * splat(0.5);
    store(c.inputHistory[0], h1);
    store(c.inputHistory[1], h2);
    store(c.inputHistory[2], x);

    f.xs = slewLimit(x, c.inLast, k.rise, k.fall);
    const Lanes hs = slewLimit(f.h, c.halfInLast, k.rise, k.fall);
    // Both branches are slewed before the subtraction; runBack adds hd back onto the mixed output
    // to form the halfway branch.
    f.hd = hs - f.xs;

    const Lanes magnitude = abs(f.xs);
    // Each magnitude is written at ringIndex and again ten entries on, so the read at ringIndex +
    // averageWindow (at most 10 + 9 = 19) stays inside the 21 entries.
    store(c.levelRing[ringIndex], magnitude);
    store(c.levelRing[ringIndex + 10], magnitude);
    // The new magnitude enters and the ring entry averageWindow positions on leaves, each divided
    // by the window, and a small constant bleeds the result down before it is clamped to 0..13.
    Lanes average =
        ((magnitude / k.window + load(c.levelAverage)) - load(c.levelRing[ringIndex + k.averageWindow]) / k.window)
        - splat(0.0001);
    const Lanes zero = splat(0.0);
    const Lanes ceiling = splat(13.0);
    average = select(average < zero, zero, select(average > ceiling, ceiling, average));
    store(c.levelAverage, average);

    // For example, an average of 1.4 with window 7 and levelScale 0.21 gives level 0.042, which
    // the model sums use to tilt their tap weights.
    f.level = average / k.window * k.levelScale;
    return f;
}

// The size stage for one sample against one of its integrators.
inline Lanes sizeStage(Lanes in, ChannelState& c, int slot, const Coefficients& k)
{
    const Lanes zero = splat(0.0);
    // Integrates the input, applies a cubic soft clip and then leaks the value toward zero by
    // softLeak; for example, softSize 0.0723 gives a leak of about 0.00065 per sample.
    Lanes v = in * k.softSize + load(c.softState[slot]);
    v = v - v * v * v * k.softSize;
    v = select(v > zero, v - k.softLeak, v);
    v = select(v < zero, v + k.softLeak, v);
    store(c.softState[slot], v);
    // A lane above 100 resets all four integrators of that channel only; select leaves the other
    // channel's state untouched.
    const LaneMask blown = abs(v) > splat(100.0);
    if (any(blown))
    {
        for (StereoPair& state : c.softState)
            store(state, select(blown, zero, load(state)));
        v = select(blown, zero, v);
    }
    // For example, offAxisMix 0.036 takes 3.6 % of the normalised integrator output and 96.4 % of
    // the stage input.
    return v / k.softNorm * k.offAxisMix + in * k.offAxisDry;
}

// Both pair values decay, e is added to one and subtracted from the other as flip chooses, and the
// one that took e is returned. runBack calls this twice per frame on the same pair, halfway branch
// first, so the main term sees the pair after the halfway update.
inline Lanes decayTerm(ChannelState& c, Lanes e, bool flip)
{
    Lanes first = load(c.decayPair[0]) * splat(decay);
    Lanes second = load(c.decayPair[1]) * splat(decay);
    Lanes taken;
    if (flip)
    {
        first = first + e;
        second = second - e;
        taken = first;
    }
    else
    {
        second = second + e;
        first = first - e;
        taken = second;
    }
    store(c.decayPair[0], first);
    store(c.decayPair[1], second);
    return splat(decay) * taken;
}

// Steps 9 to 17, given the model output.
inline void runBack(const Front& f, Lanes fir, ChannelState& c, bool flip, const Coefficients& k)
{
    // For example, intensity 0.19 gives (xs * 0.81 + fir * 0.19) / 1.76.
    const Lanes out = (f.xs * k.dry + fir * k.intensity) / k.mixNorm;
    const Lanes hout = out + f.hd;

    const Lanes os = slewLimit(out, c.outLast, k.rise, k.fall);
    const Lanes hos = slewLimit(hout, c.halfOutLast, k.rise, k.fall);

    // flip alternates each processed frame, so the main branch uses integrator 0 or 1 and the
    // halfway branch uses 2 or 3.
    const Lanes m = sizeStage(os, c, flip ? 0 : 1, k);
    const Lanes hm = sizeStage(hos, c, flip ? 2 : 3, k);

    const Lanes halfTerm = decayTerm(c, hm - f.h, flip);
    const Lanes mainTerm = decayTerm(c, m - f.x, flip);

    // Adds half of the previous frame's main term, then stores half of this frame's term for the
    // next frame.
    Lanes y = mainTerm + halfTerm + load(c.heldMainHalf) + f.x;
    store(c.heldMainHalf, mainTerm * splat(0.5));

    y = slewLimit(y, c.finalLast, k.outRise, k.outFall);
    // For example, room loudness 0.33 gives outTrim ≈ 0.95, and output 0.5 gives a gain of 0.25.
    y = y / k.outTrim * k.outputGain;

    StereoPair* slot = c.outputSlots;
    const Lanes half = splat(0.5);
    // Slot 0 gets the previous processed value, and the slots up to cycleLength step linearly
    // toward the new y, which slot cycleLength holds as the next cycle's start. For example, cycle
    // 4 with s0 = 0 and y = 1 gives 0, 0.25, 0.5, 0.75, 1. Because process reads slot cycleCounter
    // and never reaches the last slot, output runs one cycle behind.
    switch (k.cycleLength)
    {
        case 4:
        {
            const Lanes s0 = load(slot[4]);
            const Lanes s2 = (s0 + y) * half;
            store(slot[0], s0);
            store(slot[2], s2);
            store(slot[1], (s2 + s0) * half);
            store(slot[3], (y + s2) * half);
            store(slot[4], y);
            break;
        }
        case 3:
        {
            const Lanes s0 = load(slot[3]);
            const Lanes two = splat(2.0);
            const Lanes three = splat(3.0);
            store(slot[0], s0);
            store(slot[1], (two * s0 + y) / three);
            store(slot[2], (s0 + two * y) / three);
            store(slot[3], y);
            break;
        }
        case 2:
        {
            const Lanes s0 = load(slot[2]);
            store(slot[0], s0);
            store(slot[1], (s0 + y) * half);
            store(slot[2], y);
            break;
        }
        default:
            // Cycle length 1: the frame reads slot 0 directly, with no interpolation.
            store(slot[0], y);
            break;
    }
}

} // namespace

Cabinet::Cabinet()
    : AudioEffectX(parameterCount)
{
    // Each channel gets its own noise state, used both for the denormal guard and for the float
    // dither.
    ditherStateL = sample::drawNoiseState();
    ditherStateR = sample::drawNoiseState();
}

// Step 6 for both channels: the lines move on by one entry, the new one first.
void Cabinet::pushDelay(Lanes newest)
{
    // When the head reaches the start of the buffer, the delayKept newest entries (one line plus
    // three older frames' extras) are copied to the top end; after the first copy this happens
    // once every delaySlack pushes.
    if (delayHead == 0)
    {
        std::memmove(delayLines + 2 * (delayCapacity - delayKept), delayLines, sizeof(double) * 2 * delayKept);
        delayHead = delayCapacity - delayKept;
    }
    --delayHead;
    storeAt(delayLines + 2 * delayHead, newest);
}

Cabinet::BlockSettings Cabinet::blockSettings() const
{
    BlockSettings s;

    // For example, 48 kHz gives 1, 96 kHz gives 2 and 192 kHz gives 4; a zero, negative or NaN
    // rate falls back to 1.
    double cycles = std::floor(static_cast<double>(sampleRate) * (1.0 / 44100.0));
    if (!(cycles >= 1.0)) // also NaN
        cycles = 1.0;
    else if (cycles > 4.0)
        cycles = 4.0;
    s.cycleLength = static_cast<int>(cycles);

    // A parameter of 0 maps to model 1 and 1 maps to floor(5.999) + 1 = 6; out-of-range values
    // give 0, for which the model sums return 0.
    const double model = std::floor(static_cast<double>(parameters[cabType]) * 5.999) + 1.0;
    s.cabModel = (model >= 1.0 && model <= static_cast<double>(cabModelCount)) ? static_cast<int>(model) : 0;

    const float intenseValue = parameters[intense];
    const float intenseSquared = intenseValue * intenseValue;
    // For example, 0.66 gives about 0.19.
    s.intensity = intenseSquared * intenseSquared;

    const double quiet = 1.0 - static_cast<double>(parameters[roomLoudness]);
    // For example, room loudness 0.33 gives 0.156, then the cube roots and square roots give about
    // 0.538, 0.734, 0.902 and 0.950.
    s.riseLimit = quiet * quiet * quiet * quiet * quiet + 0.021;
    s.fallLimit = exactCubeRoot(s.riseLimit);
    s.outRiseLimit = std::sqrt(s.fallLimit);
    s.outFallLimit = exactCubeRoot(s.outRiseLimit);
    s.outTrim = std::sqrt(s.outFallLimit);

    const double size = static_cast<double>(parameters[cabSize]);
    // For example, size 0.66 gives 0.0723 and softNorm ≈ 0.988.
    s.softSize = (1.0 - size) * 0.125 + 0.0298;
    s.softLeak = s.softSize * s.softSize * 0.125;
    s.softNorm = s.softSize * 12.0 + 0.12;

    // 4 + trunc(5 * size), held to 4..9 so the level ring is never read outside.
    double windowSteps = size * -5.0;
    if (!(windowSteps > -5.0))
        windowSteps = -5.0;
    else if (windowSteps > 0.0)
        windowSteps = 0.0;
    // For example, size 0.66 gives -3.3, which truncates to -3 and a window of 7; NaN or a size of
    // 1 or more gives 9, and a size of 0 or less gives 4.
    s.averageWindow = 4 - static_cast<int>(windowSteps);

    const float offAxisValue = parameters[offAxis];
    s.offAxisMix = offAxisValue * offAxisValue * offAxisValue;
    s.cabOutputGain = parameters[output] * parameters[output];

    const float roomSquared = parameters[roomLoudness] * parameters[roomLoudness];
    // For example, intense 0.66 and room 0.33 give 5 × 0.4356 × 0.1089 ≈ 0.237.
    s.levelScale = 5.0 * static_cast<double>(intenseSquared) * static_cast<double>(roomSquared);
    return s;
}

template <typename Sample>
__attribute__((always_inline)) inline void Cabinet::process(Sample** inputs, Sample** outputs, int sampleFrames)
{
    const BlockSettings settings = blockSettings();
    const Coefficients k(settings);
    // A smaller cycleLength than on the last call could leave the counter past the new last slot;
    // the clamp keeps the outputSlots read in range.
    if (cycleCounter > settings.cycleLength - 1)
        cycleCounter = settings.cycleLength - 1;

    const Sample* inL = inputs[0];
    const Sample* inR = inputs[1];
    Sample* outL = outputs[0];
    Sample* outR = outputs[1];
    ChannelState& c = channels;

    int i = 0;
    if (settings.cycleLength == 1)
    {
        // Every frame is processed: run four at a time so the eight model sums,
        // each still added in tap order, overlap instead of waiting on each other.
        // Nothing of steps 1 to 8 depends on steps 9 to 17 of an earlier frame.
        constexpr int g = groupFrames;
        static_assert(g == cabModelGroupFrames, "one model sum per frame and channel");
        for (; i + g <= sampleFrames; i += g)
        {
            // stateX[n] is the state before frame n's step and drives its guard; stateX[n + 1] is
            // the state after and drives its dither, the same order the scalar loop uses.
            std::uint32_t stateL[g + 1];
            std::uint32_t stateR[g + 1];
            stateL[0] = ditherStateL;
            stateR[0] = ditherStateR;
            for (int n = 0; n < g; ++n)
            {
                stateL[n + 1] = sample::stepNoise(stateL[n]);
                stateR[n + 1] = sample::stepNoise(stateR[n]);
            }

            Lanes x[g];
            for (int n = 0; n < g; ++n)
                x[n] = lanes(sample::guard(static_cast<double>(inL[i + n]), stateL[n]),
                             sample::guard(static_cast<double>(inR[i + n]), stateR[n]));

            Front f[g];
            double levels[2 * g];
            for (int n = 0; n < g; ++n)
            {
                // ringIndex counts down from 10 to 0 and restarts at 10, keeping the writes at
                // ringIndex + 10 inside the ring.
                if (ringIndex < 0 || ringIndex > 10)
                    ringIndex = 10;
                f[n] = runFront(x[n], c, ringIndex, k);
                --ringIndex;
                pushDelay(f[n].xs);
                storeAt(levels + 2 * n, f[n].level);
            }

            double fir[2 * g];
            // Called after all four pushes, so delayHead points at the last frame's line; the sum
            // reaches the earlier frames' lines further up, which delayKept keeps in the buffer.
            cabModelSumStereoGroup(settings.cabModel, delayLines + 2 * delayHead, levels, fir);

            for (int n = 0; n < g; ++n)
            {
                // flip changes per frame exactly as in the scalar loop, so both paths pick the
                // same integrators and decay slots.
                runBack(f[n], loadAt(fir + 2 * n), c, flip, k);
                flip = !flip;
                sample::writeOutput(outL[i + n], c.outputSlots[0].left, stateL[n + 1]);
                sample::writeOutput(outR[i + n], c.outputSlots[0].right, stateR[n + 1]);
            }
            ditherStateL = stateL[g];
            ditherStateR = stateR[g];
        }
    }

    // Handles the frames left after the groups and every frame when cycleLength is above 1. The
    // group path leaves cycleCounter at 0, which is correct at cycleLength 1.
    for (; i < sampleFrames; ++i)
    {
        const double xL = sample::guard(static_cast<double>(inL[i]), ditherStateL);
        const double xR = sample::guard(static_cast<double>(inR[i]), ditherStateR);

        // The chain runs when the counter reaches cycleLength and the counter then returns to 0,
        // so the processing frame reads slot 0, the previous result.
        ++cycleCounter;
        if (cycleCounter == settings.cycleLength)
        {
            if (ringIndex < 0 || ringIndex > 10)
                ringIndex = 10;
            const Front f = runFront(lanes(xL, xR), c, ringIndex, k);
            --ringIndex;
            pushDelay(f.xs);

            double firL;
            double firR;
            cabModelSumStereo(settings.cabModel, delayLines + 2 * delayHead, leftOf(f.level), rightOf(f.level), firL,
                              firR);
            runBack(f, lanes(firL, firR), c, flip, k);
            flip = !flip;
            cycleCounter = 0;
        }

        const StereoPair y = c.outputSlots[cycleCounter];
        ditherStateL = sample::stepNoise(ditherStateL);
        sample::writeOutput(outL[i], y.left, ditherStateL);
        ditherStateR = sample::stepNoise(ditherStateR);
        sample::writeOutput(outR[i], y.right, ditherStateR);
    }
}

// Each wrapper instantiates the inlined template for its sample type; float output is dithered and
// double output is copied.
KIRVANE_PER_CPU void Cabinet::processFloatFrames(float** inputs, float** outputs, int sampleFrames)
{
    process(inputs, outputs, sampleFrames);
}

KIRVANE_PER_CPU void Cabinet::processDoubleFrames(double** inputs, double** outputs, int sampleFrames)
{
    process(inputs, outputs, sampleFrames);
}

void Cabinet::processReplacing(float** inputs, float** outputs, int sampleFrames)
{
    processFloatFrames(inputs, outputs, sampleFrames);
}

void Cabinet::processDoubleReplacing(double** inputs, double** outputs, int sampleFrames)
{
    processDoubleFrames(inputs, outputs, sampleFrames);
}

// Out-of-range indexes are ignored, and getParameter answers them with 0.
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
    // Every parameter has an empty unit label.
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
    // The factory passes the host's seed on to the Hosted constructor.
    registerEffect("Cabinet", [](std::uint64_t seed) -> std::unique_ptr<Effect> {
        return std::make_unique<Hosted>(seed);
    });
}

} // namespace zevavorevi::tarnwick
