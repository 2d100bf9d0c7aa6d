#pragma once

// Common base of the effect stages, shaped like a classic two-channel
// process-replacing effect. Besides the shared fields and text operations it
// holds the per-sample conventions every stage follows (guard, noise state
// step, float output dither), so each stage spells its own arithmetic only.

#include <cstdint>
#include <cstring>
#include <set>
#include <string>

class AudioEffect
{
public:
    virtual ~AudioEffect() = default;
};

class AudioEffectX : public AudioEffect
{
public:
    static constexpr int parameterTextLength = 8;
    static constexpr int nameTextLength = 64;
    static constexpr int programNameLength = 24;

    explicit AudioEffectX(int numParams);
    ~AudioEffectX() override;

    virtual void processReplacing(float** inputs, float** outputs, int sampleFrames) = 0;
    virtual void processDoubleReplacing(double** inputs, double** outputs, int sampleFrames) = 0;
    virtual void setParameter(int index, float value) = 0;
    virtual float getParameter(int index) const = 0;
    virtual void getParameterName(int index, char* text) const = 0;
    virtual void getParameterDisplay(int index, char* text) const = 0;
    virtual void getParameterLabel(int index, char* text) const = 0;
    virtual bool getEffectName(char* name) = 0;
    virtual int getPlugCategory();
    virtual bool getProductString(char* text) = 0;
    virtual bool getVendorString(char* text);
    virtual int getVendorVersion();
    virtual void getProgramName(char* name);
    virtual void setProgramName(char* name);

    float sampleRate = 44100.0f;
    int numParameters = 0;
    char programName[programNameLength + 1] = {};
    std::set<std::string> canDoStrings;

protected:
    // canDo, getChunk and setChunk are declared by each stage; these do the work.
    int canDoFromSet(const char* text) const;
    int chunkFromParameters(void** data) const;
    int parametersFromChunk(const void* data);

    // n characters at most, zero padded, then a terminator at text[n].
    static void copyText(char* text, const char* source, int n);
};

// "%.2f" of the value, cut to maxLength characters and terminated.
void formatParameterValue(float value, char* text, int maxLength);

namespace zevavorevi::tarnwick::sample {

// Draws one noise state: 0 - r for draws r until the state is at least 16386.
std::uint32_t drawNoiseState();

constexpr double rateScalePerHz = 2.2675736961451248e-05; // nearest double to 1/44100

inline double overallScale(float sampleRate)
{
    return static_cast<double>(sampleRate) * rateScalePerHz;
}

// Tiny inputs become a small state-derived value so nothing goes denormal.
inline double guard(double x, std::uint32_t state)
{
    if ((x < 0.0 ? -x : x) < 1.18e-23)
        return static_cast<double>(state) * 1.18e-17;
    return x;
}

inline std::uint32_t stepNoise(std::uint32_t state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// The exponent frexp gives for a float: value = m * 2^e with 0.5 <= |m| < 1,
// 0 for zero and also for infinities and NaN.
inline int floatExponent(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = static_cast<int>((bits >> 23) & 0xffu);
    if (biased == 0xff)
        return 0;
    if (biased != 0)
        return biased - 126;
    std::uint32_t mantissa = bits & 0x7fffffu;
    if (mantissa == 0)
        return 0;
    int e = -126;
    while ((mantissa & 0x400000u) == 0)
    {
        mantissa <<= 1;
        --e;
    }
    return e;
}

// 2^n built from its bits; exact for the normal range the dither needs.
inline double powerOfTwo(int n)
{
    const std::uint64_t bits = static_cast<std::uint64_t>(n + 1023) << 52;
    double result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

// The float output: y plus about one unit in the last place of noise.
inline float ditherToFloat(double y, std::uint32_t state)
{
    const int e = floatExponent(static_cast<float>(y));
    const double noise = (static_cast<double>(state) - 2147483647.0) * 5.5e-36;
    return static_cast<float>(y + powerOfTwo(e + 62) * noise);
}

// Output of a frame: the float path dithers with the freshly stepped state,
// the double path writes y as it is.
inline void writeOutput(float& out, double y, std::uint32_t state)
{
    out = ditherToFloat(y, state);
}

inline void writeOutput(double& out, double y, std::uint32_t)
{
    out = y;
}

} // namespace zevavorevi::tarnwick::sample
