#pragma once

// Two-band conditioner: each band is the signal minus a loudness-dependent
// one-pole lowpass of it, slew limited on its own, and the bands are summed.

#include "effects/base/AudioEffectX.h"
#include "effects/base/PerCpu.h"

#include <cstdint>

namespace zevavorevi::tarnwick::fx_Conditioner {

class Conditioner : public AudioEffectX
{
public:
    Conditioner();

    void processReplacing(float** inputs, float** outputs, int sampleFrames) override;
    void processDoubleReplacing(double** inputs, double** outputs, int sampleFrames) override;
    void setParameter(int index, float value) override;
    float getParameter(int index) const override;
    void getParameterName(int index, char* text) const override;
    void getParameterDisplay(int index, char* text) const override;
    void getParameterLabel(int index, char* text) const override;
    bool getEffectName(char* name) override;
    bool getProductString(char* text) override;
    virtual int canDo(char* text);

    std::uint32_t ditherStateL;
    std::uint32_t ditherStateR;
    bool flip = true;
    double upperLastL = 0.0;
    double lowerLastL = 0.0;
    double upperLowpassAL = 0.0;
    double upperLowpassBL = 0.0;
    double lowerLowpassAL = 0.0;
    double lowerLowpassBL = 0.0;
    double upperLastR = 0.0;
    double lowerLastR = 0.0;
    double upperLowpassAR = 0.0;
    double upperLowpassBR = 0.0;
    double lowerLowpassAR = 0.0;
    double lowerLowpassBR = 0.0;

private:
    template <typename Sample>
    void process(Sample** inputs, Sample** outputs, int sampleFrames);
    // The two paths, each compiled for baseline x86-64 and x86-64-v3.
    KIRVANE_PER_CPU void processFloatFrames(float** inputs, float** outputs, int sampleFrames);
    KIRVANE_PER_CPU void processDoubleFrames(double** inputs, double** outputs, int sampleFrames);
};

} // namespace zevavorevi::tarnwick::fx_Conditioner
