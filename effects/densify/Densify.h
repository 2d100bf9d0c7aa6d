#pragma once

// Saturation stage: a sine waveshaper, repeated for densities beyond one
// stage, applied to a half-sample estimate and to the sample; what the shaper
// changes is fed through a decaying accumulator pair and added to the input.

#include "effects/base/AudioEffectX.h"
#include "effects/base/PerCpu.h"

#include <cstdint>

namespace zevavorevi::tarnwick::fx_Densify {

class Densify : public AudioEffectX
{
public:
    enum Parameter
    {
        density = 0,
        highpass,
        output,
        dryWet,
        parameterCount
    };

    Densify();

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
    virtual int setChunk(void* data);
    virtual int canDo(char* text);

    std::uint32_t ditherStateL;
    std::uint32_t ditherStateR;
    double historyL[3] = {};
    double ringAL = 0.0;
    double ringBL = 0.0;
    double carryL = 0.0;
    double lowpassInL = 0.0;
    double lowpassHalfL = 0.0;
    double historyR[3] = {};
    double ringAR = 0.0;
    double ringBR = 0.0;
    double carryR = 0.0;
    double lowpassInR = 0.0;
    double lowpassHalfR = 0.0;
    float densityValue = 0.2f;
    float highpassValue = 0.0f;
    float outputValue = 1.0f;
    float dryWetValue = 1.0f;

private:
    template <typename Sample>
    void process(Sample** inputs, Sample** outputs, int sampleFrames);
    // The two paths, each compiled for baseline x86-64 and x86-64-v3.
    KIRVANE_PER_CPU void processFloatFrames(float** inputs, float** outputs, int sampleFrames);
    KIRVANE_PER_CPU void processDoubleFrames(double** inputs, double** outputs, int sampleFrames);
};

} // namespace zevavorevi::tarnwick::fx_Densify
