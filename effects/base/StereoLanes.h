#pragma once

// A left, right pair of doubles worked on as one: every operation is the
// IEEE operation of each channel on its own, so results are bit for bit those
// of the scalar code, two channels at the price of one where SSE2 is there.

#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zevavorevi::tarnwick {

// The stored form: two doubles, left first.
struct StereoPair
{
    double left = 0.0;
    double right = 0.0;
};

#if defined(__SSE2__)

struct Lanes
{
    __m128d v;
};

struct LaneMask
{
    __m128d v;
};

inline Lanes lanes(double left, double right)
{
    return {_mm_set_pd(right, left)};
}
inline Lanes splat(double value)
{
    return {_mm_set1_pd(value)};
}
inline Lanes load(const StereoPair& p)
{
    return {_mm_loadu_pd(&p.left)};
}
inline void store(StereoPair& p, Lanes a)
{
    _mm_storeu_pd(&p.left, a.v);
}
inline Lanes loadAt(const double* p)
{
    return {_mm_loadu_pd(p)};
}
inline void storeAt(double* p, Lanes a)
{
    _mm_storeu_pd(p, a.v);
}
inline double leftOf(Lanes a)
{
    return _mm_cvtsd_f64(a.v);
}
inline double rightOf(Lanes a)
{
    return _mm_cvtsd_f64(_mm_unpackhi_pd(a.v, a.v));
}

inline Lanes operator+(Lanes a, Lanes b)
{
    return {_mm_add_pd(a.v, b.v)};
}
inline Lanes operator-(Lanes a, Lanes b)
{
    return {_mm_sub_pd(a.v, b.v)};
}
inline Lanes operator*(Lanes a, Lanes b)
{
    return {_mm_mul_pd(a.v, b.v)};
}
inline Lanes operator/(Lanes a, Lanes b)
{
    return {_mm_div_pd(a.v, b.v)};
}
inline Lanes operator-(Lanes a)
{
    return {_mm_xor_pd(a.v, _mm_set1_pd(-0.0))};
}
inline Lanes abs(Lanes a)
{
    return {_mm_andnot_pd(_mm_set1_pd(-0.0), a.v)};
}

// Ordered comparisons: false where either side is NaN, as in scalar code.
inline LaneMask operator>(Lanes a, Lanes b)
{
    return {_mm_cmpgt_pd(a.v, b.v)};
}
inline LaneMask operator<(Lanes a, Lanes b)
{
    return {_mm_cmplt_pd(a.v, b.v)};
}

// where ? a : b, lane by lane.
inline Lanes select(LaneMask where, Lanes a, Lanes b)
{
    return {_mm_or_pd(_mm_and_pd(where.v, a.v), _mm_andnot_pd(where.v, b.v))};
}

inline bool any(LaneMask m)
{
    return _mm_movemask_pd(m.v) != 0;
}

// Both channels' 32-bit noise states, left in lane 0, right in lane 1.
struct NoiseLanes
{
    __m128i v;
};

inline NoiseLanes noiseLanes(std::uint32_t left, std::uint32_t right)
{
    return {_mm_set_epi32(0, 0, static_cast<int>(right), static_cast<int>(left))};
}
inline std::uint32_t leftOf(NoiseLanes s)
{
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(s.v));
}
inline std::uint32_t rightOf(NoiseLanes s)
{
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(s.v, 4)));
}

// The states as doubles, exactly.
inline Lanes toLanes(NoiseLanes s)
{
    const __m128i flipped = _mm_xor_si128(s.v, _mm_set1_epi32(static_cast<int>(0x80000000u)));
    return {_mm_add_pd(_mm_cvtepi32_pd(flipped), _mm_set1_pd(2147483648.0))};
}

#else

struct Lanes
{
    double l;
    double r;
};

struct LaneMask
{
    bool l;
    bool r;
};

inline Lanes lanes(double left, double right)
{
    return {left, right};
}
inline Lanes splat(double value)
{
    return {value, value};
}
inline Lanes load(const StereoPair& p)
{
    return {p.left, p.right};
}
inline void store(StereoPair& p, Lanes a)
{
    p.left = a.l;
    p.right = a.r;
}
inline Lanes loadAt(const double* p)
{
    return {p[0], p[1]};
}
inline void storeAt(double* p, Lanes a)
{
    p[0] = a.l;
    p[1] = a.r;
}
inline double leftOf(Lanes a)
{
    return a.l;
}
inline double rightOf(Lanes a)
{
    return a.r;
}

inline Lanes operator+(Lanes a, Lanes b)
{
    return {a.l + b.l, a.r + b.r};
}
inline Lanes operator-(Lanes a, Lanes b)
{
    return {a.l - b.l, a.r - b.r};
}
inline Lanes operator*(Lanes a, Lanes b)
{
    return {a.l * b.l, a.r * b.r};
}
inline Lanes operator/(Lanes a, Lanes b)
{
    return {a.l / b.l, a.r / b.r};
}
inline Lanes operator-(Lanes a)
{
    return {-a.l, -a.r};
}
inline Lanes abs(Lanes a)
{
    return {std::fabs(a.l), std::fabs(a.r)};
}
inline LaneMask operator>(Lanes a, Lanes b)
{
    return {a.l > b.l, a.r > b.r};
}
inline LaneMask operator<(Lanes a, Lanes b)
{
    return {a.l < b.l, a.r < b.r};
}
inline Lanes select(LaneMask where, Lanes a, Lanes b)
{
    return {where.l ? a.l : b.l, where.r ? a.r : b.r};
}
inline bool any(LaneMask m)
{
    return m.l || m.r;
}

struct NoiseLanes
{
    std::uint32_t l;
    std::uint32_t r;
};

inline NoiseLanes noiseLanes(std::uint32_t left, std::uint32_t right)
{
    return {left, right};
}
inline std::uint32_t leftOf(NoiseLanes s)
{
    return s.l;
}
inline std::uint32_t rightOf(NoiseLanes s)
{
    return s.r;
}
inline Lanes toLanes(NoiseLanes s)
{
    return {static_cast<double>(s.l), static_cast<double>(s.r)};
}

#endif

} // namespace zevavorevi::tarnwick
