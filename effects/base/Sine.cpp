#include "effects/base/Sine.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Fast path: sin(a + r) = S + C r + (S (cos r - 1) + C (sin r - r)) around the
// nearest a = k / 256, with S = sin a and C = cos a from a table as double-double
// and the C r product made exact by splitting both factors to 26 bits. The part
// that is not exact is small (below 2^-18 of the result) and its error is below
// 2^-68 of the result; the result is kept only when both ends of a 2^-67 band
// around it round to the same double. Otherwise (about one call in several thousand)
// a 254-bit fixed-point Taylor series decides. The table comes from the same
// fixed-point series when the library loads.

namespace zevavorevi::tarnwick {

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

// ---- 254-bit fixed point: value = N / 2^254, N < 2^256, four limbs, low first ----

constexpr int limbs = 4;
constexpr int fractionBits = 254;

struct Fixed
{
    u64 w[limbs] = {};
};

bool isZero(const Fixed& a)
{
    u64 any = 0;
    for (const u64 v : a.w)
        any |= v;
    return any == 0;
}

int compare(const Fixed& a, const Fixed& b)
{
    for (int i = limbs - 1; i >= 0; --i)
        if (a.w[i] != b.w[i])
            return a.w[i] < b.w[i] ? -1 : 1;
    return 0;
}

Fixed add(const Fixed& a, const Fixed& b)
{
    Fixed r;
    u128 carry = 0;
    for (int i = 0; i < limbs; ++i)
    {
        const u128 s = static_cast<u128>(a.w[i]) + b.w[i] + carry;
        r.w[i] = static_cast<u64>(s);
        carry = s >> 64;
    }
    return r;
}

Fixed subtract(const Fixed& a, const Fixed& b) // a >= b
{
    Fixed r;
    u64 borrow = 0;
    for (int i = 0; i < limbs; ++i)
    {
        const u64 d = a.w[i] - b.w[i];
        const u64 borrowOut = (a.w[i] < b.w[i]) || (d < borrow) ? 1 : 0;
        r.w[i] = d - borrow;
        borrow = borrowOut;
    }
    return r;
}

// (a * b) / 2^254, truncated.
Fixed multiply(const Fixed& a, const Fixed& b)
{
    u64 p[2 * limbs] = {};
    for (int i = 0; i < limbs; ++i)
    {
        u128 carry = 0;
        for (int j = 0; j < limbs; ++j)
        {
            const u128 t = static_cast<u128>(a.w[i]) * b.w[j] + p[i + j] + carry;
            p[i + j] = static_cast<u64>(t);
            carry = t >> 64;
        }
        p[i + limbs] = static_cast<u64>(carry);
    }
    constexpr int words = fractionBits / 64;
    constexpr int bits = fractionBits % 64;
    static_assert(bits != 0, "the shift below needs a partial word");
    Fixed r;
    for (int i = 0; i < limbs; ++i)
        r.w[i] = (p[i + words] >> bits) | (i + words + 1 < 2 * limbs ? p[i + words + 1] << (64 - bits) : 0);
    return r;
}

Fixed divide(const Fixed& a, u64 d)
{
    Fixed r;
    u128 remainder = 0;
    for (int i = limbs - 1; i >= 0; --i)
    {
        const u128 current = (remainder << 64) | a.w[i];
        r.w[i] = static_cast<u64>(current / d);
        remainder = current % d;
    }
    return r;
}

// Bits [from, from + 64) of a.
u64 bitsAt(const Fixed& a, int from)
{
    const int word = from / 64;
    const int shift = from % 64;
    u64 v = word < limbs ? a.w[word] >> shift : 0;
    if (shift != 0 && word + 1 < limbs)
        v |= a.w[word + 1] << (64 - shift);
    return v;
}

int topBit(const Fixed& a)
{
    for (int i = limbs - 1; i >= 0; --i)
        if (a.w[i] != 0)
            return 64 * i + 63 - __builtin_clzll(a.w[i]);
    return -1;
}

// Bits below position `from` as a Fixed.
Fixed lowBits(const Fixed& a, int from)
{
    Fixed r = a;
    for (int i = 0; i < limbs; ++i)
    {
        const int start = 64 * i;
        if (from <= start)
            r.w[i] = 0;
        else if (from < start + 64)
            r.w[i] &= (u64{1} << (from - start)) - 1;
    }
    return r;
}

Fixed bit(int position)
{
    Fixed r;
    r.w[position / 64] = u64{1} << (position % 64);
    return r;
}

// A finite double in [0, 4) whose lowest set bit is at or above 2^-254, exactly.
Fixed fromDouble(double x)
{
    Fixed r;
    if (!(x > 0.0))
        return r;
    u64 bits;
    std::memcpy(&bits, &x, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    const u64 mantissa = (bits & ((u64{1} << 52) - 1)) | (u64{1} << 52);
    const int shift = biased - 1075 + fractionBits; // x = mantissa * 2^(biased - 1075)
    for (int b = 0; b < 53; ++b)
        if ((mantissa >> b) & 1)
        {
            const int at = b + shift;
            if (at >= 0 && at < 64 * limbs)
                r.w[at / 64] |= u64{1} << (at % 64);
        }
    return r;
}

// a rounded to nearest with `bits` significant bits, as a double.
double toDouble(const Fixed& a, int bits = 53)
{
    const int top = topBit(a);
    if (top < 0)
        return 0.0;
    const int cut = top - (bits - 1); // lowest kept bit
    if (cut <= 0)
        return std::ldexp(static_cast<double>(a.w[0]), -fractionBits);
    u64 kept = bitsAt(a, cut) & ((u64{1} << bits) - 1);
    const Fixed rest = lowBits(a, cut);
    const int c = compare(rest, bit(cut - 1));
    if (c > 0 || (c == 0 && (kept & 1)))
        ++kept; // may carry to 2^bits: still exact in a double
    return std::ldexp(static_cast<double>(kept), cut - fractionBits);
}

// A signed fixed-point value.
struct Signed
{
    Fixed magnitude;
    bool negative = false;
};

Signed difference(const Fixed& a, const Fixed& b)
{
    return compare(a, b) >= 0 ? Signed{subtract(a, b), false} : Signed{subtract(b, a), true};
}

double toDouble(const Signed& a)
{
    const double v = toDouble(a.magnitude);
    return a.negative ? -v : v;
}

// Taylor series of sin (odd) or cos (even) at x, |error| below 2^-245.
Signed series(double x, bool odd)
{
    const Fixed X = fromDouble(x);
    const Fixed x2 = multiply(X, X);
    Fixed term = odd ? X : bit(fractionBits);
    Fixed positive = term;
    Fixed negative;
    for (u64 n = odd ? 2 : 1; !isZero(term); n += 2)
    {
        term = divide(multiply(term, x2), n * (n + 1));
        if (((n + (odd ? 0 : 1)) / 2) % 2 == 1)
            negative = add(negative, term);
        else
            positive = add(positive, term);
    }
    return difference(positive, negative);
}

double slowSine(double x)
{
    return toDouble(series(x, true));
}

double slowCosine(double x)
{
    return toDouble(series(x, false));
}

// ---- the table ----

constexpr double tinySine = 0x1p-26;   // below: sin x rounds to x
constexpr double tinyCosine = 0x1p-27; // below: cos x rounds to 1

constexpr int tableSteps = 256;
constexpr int tableSize = 403; // k / 256 up to 1.5742 > sineRangeTop

struct alignas(64) Entry
{
    double sinHigh, sinLow; // sin a as a double-double
    double cosHigh;         // cos a rounded
    double cosSplit;        // cos a rounded to 26 bits
    double cosRest;         // cos a - cosSplit, rounded
};

// The fast path's constants, each as a lane pair.
enum ConstantIndex
{
    shifterPair,
    stepsPair,
    stepPair,
    splitter,
    sin3,
    sin5,
    sin7,
    cos2,
    cos4,
    cos6,
    bandScale,
    rangeLow,
    rangeHigh,
    constantCount
};

struct Table
{
    Entry entries[tableSize];
    // Filled when the table is built, so the compiler reads them from memory as
    // operands instead of building each pair in registers on every call.
    alignas(16) double constants[constantCount][2];

    Table()
    {
        const double values[constantCount] = {
            0x1.8p52, tableSteps, 1.0 / tableSteps, 134217729.0, -1.0 / 6.0, 1.0 / 120.0, -1.0 / 5040.0,
            -0.5,     1.0 / 24.0, -1.0 / 720.0,     0x1p-67,     tinySine,   sineRangeTop};
        for (int i = 0; i < constantCount; ++i)
            constants[i][0] = constants[i][1] = values[i];

        for (int k = 0; k < tableSize; ++k)
        {
            const double a = static_cast<double>(k) / tableSteps;
            const Signed s = series(a, true);
            const Signed c = series(a, false);
            Entry& e = entries[k];
            e.sinHigh = toDouble(s);
            e.sinLow = toDouble(difference(s.magnitude, fromDouble(e.sinHigh)));
            e.cosHigh = toDouble(c);
            e.cosSplit = toDouble(c.magnitude, 26);
            e.cosRest = toDouble(difference(c.magnitude, fromDouble(e.cosSplit)));
        }
    }
};

// Built when the library loads, so the audio thread never waits on it.
const Table table;

inline Lanes get(ConstantIndex i)
{
#if defined(__SSE2__)
    return {_mm_load_pd(table.constants[i])};
#else
    return lanes(table.constants[i][0], table.constants[i][1]);
#endif
}

constexpr double halfPiHigh = 0x1.921fb54442d18p+0;
constexpr double halfPiMiddle = 0x1.1a62633145c07p-54;
constexpr double halfPiLow = -0x1.f1976b7ed8fbcp-110;

// The table rows of both lanes: k = round(256 xh) through the 1.5 * 2^52 shift,
// whose low bits then hold k; a = k / 256 is exact.
struct Rows
{
    const Entry* left;
    const Entry* right;
    Lanes a;
};

inline Rows rowsFor(Lanes xh)
{
    const Lanes shifter = get(shifterPair);
    const Lanes shifted = xh * get(stepsPair) + shifter;
#if defined(__SSE2__)
    const __m128i bits = _mm_castpd_si128(shifted.v);
    const auto kl = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bits));
    const auto kr = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(bits, bits)));
#else
    const auto kl = static_cast<std::uint32_t>(static_cast<std::int64_t>(leftOf(shifted) - 0x1.8p52));
    const auto kr = static_cast<std::uint32_t>(static_cast<std::int64_t>(rightOf(shifted) - 0x1.8p52));
#endif
    return {table.entries + kl, table.entries + kr, (shifted - shifter) * get(stepPair)};
}

// Both lanes of sin(xh + xl), for 0 <= xh <= about 1.5742 and |xl| at most half
// an ulp of xh; bit 0 (left) and bit 1 (right) of `unsure` are set where the
// rounding is not yet decided.
template <bool withLow>
inline Lanes fastSine(Lanes xh, Lanes xl, int& unsure)
{
    const Rows rows = rowsFor(xh);
    const Entry& el = *rows.left;
    const Entry& er = *rows.right;

    const Lanes r = xh - rows.a; // exact
    const Lanes t = r * get(splitter);
    const Lanes rHigh = t - (t - r);
    const Lanes rLow = r - rHigh;

    const Lanes sinHigh = lanes(el.sinHigh, er.sinHigh);
    const Lanes cosHigh = lanes(el.cosHigh, er.cosHigh);
    const Lanes cosSplit = lanes(el.cosSplit, er.cosSplit);

    const Lanes p1 = cosSplit * rHigh; // exact: 26 by 26 bits
    const Lanes p2 = cosSplit * rLow;  // exact
    const Lanes s1 = sinHigh + p1;
    const Lanes e1 = (sinHigh - s1) + p1;
    const Lanes s2 = s1 + p2;
    const Lanes e2 = (s1 - s2) + p2;

    const Lanes r2 = r * r;
    const Lanes sinPart = r * r2 * (get(sin3) + r2 * (get(sin5) + r2 * get(sin7)));
    const Lanes cosPart = r2 * (get(cos2) + r2 * (get(cos4) + r2 * get(cos6)));

    // The small terms first (each below 2^-34 of the result), the two large ones
    // last, so that only the last sums round at the 2^-72 level.
    Lanes small = ((lanes(el.sinLow, er.sinLow) + e1) + e2) + lanes(el.cosRest, er.cosRest) * r;
    if constexpr (withLow)
        small = small + xl * (cosHigh - sinHigh * r);
    const Lanes tail = (small + cosHigh * sinPart) + sinHigh * cosPart;

    const Lanes band = abs(s2) * get(bandScale);
    const Lanes low = s2 + (tail - band);
    const Lanes high = s2 + (tail + band);
#if defined(__SSE2__)
    unsure = _mm_movemask_pd(_mm_cmpneq_pd(low.v, high.v));
#else
    unsure = (leftOf(low) != leftOf(high) ? 1 : 0) | (rightOf(low) != rightOf(high) ? 2 : 0);
#endif
    return low;
}

bool inRange(double x)
{
    return x >= 0.0 && x <= sineRangeTop;
}

} // namespace

KIRVANE_PER_CPU Lanes exactSine(Lanes x)
{
#if defined(__SSE2__)
    // Both lanes in [tinySine, sineRangeTop]; NaN fails both tests.
    const __m128d inside = _mm_and_pd(_mm_cmpge_pd(x.v, get(rangeLow).v), _mm_cmple_pd(x.v, get(rangeHigh).v));
    const bool bothInside = _mm_movemask_pd(inside) == 3;
#else
    const bool bothInside =
        inRange(leftOf(x)) && inRange(rightOf(x)) && leftOf(x) >= tinySine && rightOf(x) >= tinySine;
#endif
    if (!bothInside)
        return lanes(exactSine(leftOf(x)), exactSine(rightOf(x)));

    int unsure;
    const Lanes y = fastSine<false>(x, splat(0.0), unsure);
    if (unsure == 0)
        return y;
    return lanes((unsure & 1) ? slowSine(leftOf(x)) : leftOf(y), (unsure & 2) ? slowSine(rightOf(x)) : rightOf(y));
}

double exactSine(double x)
{
    if (!inRange(x))
        return std::sin(x);
    if (x < tinySine)
        return x;
    int unsure;
    const double y = leftOf(fastSine<false>(splat(x), splat(0.0), unsure));
    return unsure == 0 ? y : slowSine(x);
}

double exactCosine(double x)
{
    if (!inRange(x))
        return std::cos(x);
    if (x < tinyCosine)
        return 1.0;

    // cos x = sin d, d = pi/2 - x as a double-double: both sums below are exact.
    const double t = halfPiHigh - x;
    const double tv = t - halfPiHigh;
    const double te = (halfPiHigh - (t - tv)) + (-x - tv);
    const double h = t + halfPiMiddle;
    const double hv = h - t;
    const double hl = (t - (h - hv)) + (halfPiMiddle - hv);
    const double rest = hl + te + halfPiLow;
    const double dh = h + rest;
    const double dl = (h - dh) + rest;

    const bool negative = dh < 0.0;
    int unsure;
    const double y = leftOf(fastSine<true>(splat(negative ? -dh : dh), splat(negative ? -dl : dl), unsure));
    if (unsure != 0)
        return slowCosine(x);
    return negative ? -y : y;
}

} // namespace zevavorevi::tarnwick
