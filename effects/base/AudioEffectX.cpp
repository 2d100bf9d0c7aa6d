/*
 * Implements the shared base of the effect stages: fixed-length text fields filled through
 * copyText, a fixed set of capability answers, and a parameter chunk that is a plain array of
 * floats. chunkFromParameters reads each parameter through the stage's getParameter, and
 * parametersFromChunk writes them back through setParameter, so both must use the same
 * numParameters.
 */
#include "effects/base/AudioEffectX.h"

#include "effects/host/Effect.h"

#include <cstdio>
#include <cstdlib>

AudioEffectX::AudioEffectX(int numParams)
    : numParameters(numParams),
      canDoStrings{"plugAsChannelInsert", "plugAsSend", "x2in2out"}
{
    copyText(programName, "Default", programNameLength);
}

AudioEffectX::~AudioEffectX() = default;

int AudioEffectX::getPlugCategory()
{
    return 1;
}

bool AudioEffectX::getVendorString(char* text)
{
    copyText(text, "tarnwick", nameTextLength);
    return true;
}

int AudioEffectX::getVendorVersion()
{
    return 1000;
}

void AudioEffectX::getProgramName(char* name)
{
    copyText(name, programName, programNameLength);
}

void AudioEffectX::setProgramName(char* name)
{
    copyText(programName, name, programNameLength);
}

int AudioEffectX::canDoFromSet(const char* text) const
{
    return canDoStrings.count(text) != 0 ? 1 : -1;
}

int AudioEffectX::chunkFromParameters(void** data) const
{
    auto* block = static_cast<float*>(std::calloc(static_cast<std::size_t>(numParameters), sizeof(float)));
    *data = block;
    if (block == nullptr)
        return 0;
    for (int i = 0; i < numParameters; ++i)
        block[i] = getParameter(i);
    // For example, 3 parameters give 12 bytes.
    return numParameters * static_cast<int>(sizeof(float));
}

int AudioEffectX::parametersFromChunk(const void* data)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (int i = 0; i < numParameters; ++i)
    {
        float value;
        // memcpy reads each float whatever the alignment of data.
        std::memcpy(&value, bytes + static_cast<std::size_t>(i) * sizeof(float), sizeof value);
        // Out-of-range values are clamped, so a stored 2.5 sets the parameter to 1.
        if (value < 0.0f)
            value = 0.0f;
        else if (value > 1.0f)
            value = 1.0f;
        setParameter(i, value);
    }
    return 0;
}

void AudioEffectX::copyText(char* text, const char* source, int n)
{
    std::strncpy(text, source, static_cast<std::size_t>(n));
    // text needs n + 1 bytes, because strncpy leaves no terminator when source has n or more
    // characters.
    text[n] = '\0';
}

void formatParameterValue(float value, char* text, int maxLength)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(value));
    std::strncpy(text, buffer, static_cast<std::size_t>(maxLength));
    text[maxLength] = '\0';
}

namespace zevavorevi::tarnwick::sample {

std::uint32_t drawNoiseState()
{
    std::uint32_t state = 1;
    // state starts at 1, so at least one draw is made; r = 5 gives 2^32 - 5.
    while (state < 16386)
        state = 0u - static_cast<std::uint32_t>(effectRand());
    return state;
}

} // namespace zevavorevi::tarnwick::sample
