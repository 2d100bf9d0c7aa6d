#pragma once

// The per-sample conventions of AudioEffectX.h (guard, noise state step, float
// output dither) for both channels at once: each lane is exactly the scalar rule
// of its own channel.

#include "effects/base/AudioEffectX.h"
#include "effects/base/StereoLanes.h"

#include <cstdint>

namespace zevavorevi::tarnwick::sample {

inline NoiseLanes stepNoise(NoiseLanes s)
{
#if defined(__SSE2__)
    __m128i v = s.v;
    v = _mm_xor_si128(v, _mm_slli_epi32(v, 13));
    v = _mm_xor_si128(v, _mm_srli_epi32(v, 17));
    v = _mm_xor_si128(v, _mm_slli_epi32(v, 5));
    return {v};
#else
    return {stepNoise(s.l), stepNoise(s.r)};
#endif
}

inline Lanes guard(Lanes x, NoiseLanes state)
{
    return select(abs(x) < splat(1.18e-23), toLanes(state) * splat(1.18e-17), x);
}

// The float outputs of both channels with their dither.
inline void writeOutputs(float& left, float& right, Lanes y, NoiseLanes state)
{
#if defined(__SSE2__)
    const __m128 rounded = _mm_cvtpd_ps(y.v);
    const __m128i bits = _mm_castps_si128(rounded);
    const __m128i zero = _mm_setzero_si128();
    const __m128i biased = _mm_and_si128(_mm_srli_epi32(bits, 23), _mm_set1_epi32(0xff));
    const __m128i zeroExponent = _mm_cmpeq_epi32(biased, zero);
    const __m128i zeroMantissa = _mm_cmpeq_epi32(_mm_and_si128(bits, _mm_set1_epi32(0x7fffff)), zero);
    if ((_mm_movemask_ps(_mm_castsi128_ps(_mm_andnot_si128(zeroMantissa, zeroExponent))) & 3) != 0)
    {
        // A subnormal float: the scalar rule counts its leading zeros.
        left = ditherToFloat(leftOf(y), leftOf(state));
        right = ditherToFloat(rightOf(y), rightOf(state));
        return;
    }
    // frexp's exponent, 0 for zeros, infinities and NaN; then 2^(e + 62) built from its bits.
    const __m128i special = _mm_or_si128(zeroExponent, _mm_cmpeq_epi32(biased, _mm_set1_epi32(0xff)));
    const __m128i e = _mm_andnot_si128(special, _mm_sub_epi32(biased, _mm_set1_epi32(126)));
    const __m128i biasedPower = _mm_unpacklo_epi32(_mm_add_epi32(e, _mm_set1_epi32(62 + 1023)), zero);
    const __m128d power = _mm_castsi128_pd(_mm_slli_epi64(biasedPower, 52));
    const __m128d noise = _mm_mul_pd(_mm_sub_pd(toLanes(state).v, _mm_set1_pd(2147483647.0)), _mm_set1_pd(5.5e-36));
    const __m128 out = _mm_cvtpd_ps(_mm_add_pd(y.v, _mm_mul_pd(power, noise)));
    left = _mm_cvtss_f32(out);
    right = _mm_cvtss_f32(_mm_shuffle_ps(out, out, 1));
#else
    left = ditherToFloat(leftOf(y), leftOf(state));
    right = ditherToFloat(rightOf(y), rightOf(state));
#endif
}

inline void writeOutputs(double& left, double& right, Lanes y, NoiseLanes)
{
    left = leftOf(y);
    right = rightOf(y);
}

} // namespace zevavorevi::tarnwick::sample
