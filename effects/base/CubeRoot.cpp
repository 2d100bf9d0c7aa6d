#include "effects/base/CubeRoot.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace zevavorevi::tarnwick {

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

// A 256-bit unsigned integer, least significant word first.
struct Wide
{
    u64 w[4] = {};
};

Wide shiftedLeft(Wide v, int shift)
{
    Wide r;
    const int words = shift / 64;
    const int bits = shift % 64;
    for (int i = 3; i >= 0; --i)
    {
        const int from = i - words;
        if (from < 0)
            continue;
        u64 part = v.w[from] << bits;
        if (bits != 0 && from > 0)
            part |= v.w[from - 1] >> (64 - bits);
        r.w[i] = part;
    }
    return r;
}

int compare(const Wide& a, const Wide& b)
{
    for (int i = 3; i >= 0; --i)
        if (a.w[i] != b.w[i])
            return a.w[i] < b.w[i] ? -1 : 1;
    return 0;
}

Wide cube(u64 m) // m < 2^55
{
    const u128 square = static_cast<u128>(m) * m;
    const u128 low = static_cast<u128>(static_cast<u64>(square)) * m;
    const u128 high = static_cast<u128>(static_cast<u64>(square >> 64)) * m;
    Wide r;
    r.w[0] = static_cast<u64>(low);
    const u128 middle = (low >> 64) + static_cast<u64>(high);
    r.w[1] = static_cast<u64>(middle);
    const u128 top = (middle >> 64) + (high >> 64);
    r.w[2] = static_cast<u64>(top);
    r.w[3] = static_cast<u64>(top >> 64);
    return r;
}

// Sign of (m * 2^mExp)^3 - x * 2^xExp, m and x positive integers (m < 2^55, x < 2^53).
int compareCube(u64 m, int mExp, u64 x, int xExp)
{
    const Wide lhs = cube(m);
    Wide rhs;
    rhs.w[0] = x;
    int shift = 3 * mExp - xExp; // lhs * 2^shift against rhs
    if (shift >= 0)
    {
        if (shift > 60) // lhs * 2^shift >= 2^61 > rhs
            return 1;
        return compare(shiftedLeft(lhs, shift), rhs);
    }
    shift = -shift;
    if (shift > 170) // rhs * 2^shift >= 2^171 > lhs
        return -1;
    return compare(lhs, shiftedLeft(rhs, shift));
}

// Positive finite normal-or-subnormal double as integer * 2^exponent.
void decompose(double v, u64& mantissa, int& exponent)
{
    u64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    mantissa = bits & ((u64{1} << 52) - 1);
    if (biased == 0)
    {
        exponent = -1074;
    }
    else
    {
        mantissa |= u64{1} << 52;
        exponent = biased - 1075;
    }
}

} // namespace

double exactCubeRoot(double x)
{
    if (!(x > 0.0) || std::isinf(x))
    {
        if (x < 0.0)
            return -exactCubeRoot(-x);
        return x; // zeros, NaN, +infinity
    }

    u64 xm;
    int xe;
    decompose(x, xm, xe);

    double y = std::cbrt(x); // a close start; corrected below
    for (int i = 0; i < 64; ++i)
    {
        u64 ym;
        int ye;
        decompose(y, ym, ye);
        // Midpoint above y: (2 ym + 1) * 2^(ye - 1).
        if (compareCube(2 * ym + 1, ye - 1, xm, xe) < 0)
        {
            y = std::nextafter(y, INFINITY);
            continue;
        }
        // Midpoint below y; at the bottom of a binade the step below is half as big.
        const bool binadeBottom = ym == (u64{1} << 52) && ye > -1074;
        const int below =
            binadeBottom ? compareCube(4 * ym - 1, ye - 2, xm, xe) : compareCube(2 * ym - 1, ye - 1, xm, xe);
        if (below > 0)
        {
            y = std::nextafter(y, 0.0);
            continue;
        }
        break;
    }
    return y;
}

} // namespace zevavorevi::tarnwick
