#pragma once

// Speaker stage: one of six level-dependent speaker models wrapped in slew
// limits, a saturating size stage, an off-axis blend and a decay pair. Above
// 44.1 kHz only every second to fourth frame runs the chain and the frames in
// between are straight-line interpolated.

#include "effects/base/AudioEffectX.h"
#include "effects/base/PerCpu.h"
#include "effects/base/StereoLanes.h"

#include <cstdint>

namespace zevavorevi::tarnwick::fx_Cabinet {

class Cabinet : public AudioEffectX
{
public:
    enum Parameter
    {
        cabType = 0,
        intense,
        roomLoudness,
        cabSize,
        offAxis,
        output,
        parameterCount
    };

    static constexpr int delayLength = 83;
    static constexpr int levelRingLength = 21;
    // The delay line slides down a longer buffer and is moved back up only
    // every few hundred frames. Three extra entries keep the lines of the
    // three frames before readable, so four frames' model sums can run side by side.
    static constexpr int groupFrames = 4;
    static constexpr int delayKept = delayLength + groupFrames - 1;
    static constexpr int delaySlack = 256;
    static constexpr int delayCapacity = delayKept + delaySlack;

    Cabinet();

    void processReplacing(float** inputs, float** outputs, int sampleFrames) override;
    void processDoubleReplacing(double** inputs, double** outputs, int sampleFrames) override;
    void setParameter(int index, float value) override;
    float getParameter(int index) const override;
    void getParameterName(int index, char* text) const override;
    void getParameterDisplay(int index, char* text) const override;
    void getParameterLabel(int index, char* text) const override;
    bool getEffectName(char* name) override;
    bool getProductString(char* text) override;
    virtual int getChunk(void** data);
    virtual int setChunk(const void* data);
    virtual int canDo(char* text);

    // Both channels' state, each value a left, right pair: the channels run
    // the same steps side by side and never exchange values.
    struct ChannelState
    {
        StereoPair inputHistory[3]; // the last three processed inputs, oldest first
        StereoPair decayPair[2];    // first takes new differences while flip is set
        StereoPair heldMainHalf;    // half of the previous main decay term
        StereoPair inLast;          // slew memories: input, halfway estimate,
        StereoPair halfInLast;      // model output, halfway model output,
        StereoPair outLast;         // final output
        StereoPair halfOutLast;
        StereoPair finalLast;
        StereoPair levelRing[levelRingLength]; // 11 positions, each also 10 further on
        StereoPair levelAverage;               // running loudness, 0..13
        StereoPair softState[4];               // size stage: main flip, main not flip, halfway flip, halfway not flip
        StereoPair outputSlots[5];             // the current cycle's outputs
    };

    // What a process call derives from the rate and the parameters.
    struct BlockSettings
    {
        int cycleLength;
        int cabModel;
        float intensity;
        double riseLimit;
        double fallLimit;
        double outRiseLimit;
        double outFallLimit;
        double outTrim;
        double softSize;
        double softLeak;
        double softNorm;
        int averageWindow;
        float offAxisMix;
        float cabOutputGain;
        double levelScale;
    };

    BlockSettings blockSettings() const;

    ChannelState channels;
    // Both channels' delay lines, interleaved left, right per entry so one
    // load feeds both; entry t of the newest line is at 2 * (delayHead + t).
    double delayLines[2 * delayCapacity] = {};
    int delayHead = delayCapacity - delayLength;
    bool flip = false;
    std::int32_t ringIndex = 0;
    std::int32_t cycleCounter = 0;
    std::uint32_t ditherStateL;
    std::uint32_t ditherStateR;
    float parameters[parameterCount] = {0.0f, 0.66f, 0.33f, 0.66f, 0.33f, 0.5f};

private:
    template <typename Sample>
    void process(Sample** inputs, Sample** outputs, int sampleFrames);
    // The two paths, each compiled for baseline x86-64 and x86-64-v3.
    KIRVANE_PER_CPU void processFloatFrames(float** inputs, float** outputs, int sampleFrames);
    KIRVANE_PER_CPU void processDoubleFrames(double** inputs, double** outputs, int sampleFrames);
    void pushDelay(Lanes newest);
};

} // namespace zevavorevi::tarnwick::fx_Cabinet
