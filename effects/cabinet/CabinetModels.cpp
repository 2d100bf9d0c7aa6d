#include "effects/cabinet/CabinetModels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// x86-64 with GCC or Clang: an AVX path chosen at run time, same results. On
// Windows the stack is only 16-byte aligned and GCC cannot realign it, so the AVX
// code keeps its 256-bit values in registers and moves them to and from memory
// with unaligned loads and stores only; the Windows module test disassembles the
// module and fails on any aligned 32-byte stack access.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KIRVANE_CAB_AVX 1
#include <immintrin.h>
#endif

namespace zevavorevi::tarnwick::fx_Cabinet {

double cabModelSum(int cabModel, const double* delayLine, double level)
{
    if (cabModel < 1 || cabModel > cabModelCount)
        return 0.0;
    const CabModel& model = cabModelTable[cabModel - 1];
    double sum = 0.0;
    for (int t = 1; t <= model.taps; ++t)
    {
        const double w = model.rows[t - 1].q * level + model.rows[t - 1].p;
        sum = sum + w * delayLine[t];
    }
    return sum;
}

void cabModelSumStereo(int cabModel, const double* stereoLine, double levelL, double levelR, double& sumL, double& sumR)
{
    double sums[2] = {0.0, 0.0};
    if (cabModel >= 1 && cabModel <= cabModelCount)
    {
        const CabModel& model = cabModelTable[cabModel - 1];
#if defined(__SSE2__)
        // Left in the low lane, right in the high lane: each lane does exactly the scalar operations.
        const __m128d level = _mm_set_pd(levelR, levelL);
        __m128d sum = _mm_setzero_pd();
        for (int t = 1; t <= model.taps; ++t)
        {
            const __m128d weight =
                _mm_add_pd(_mm_mul_pd(_mm_set1_pd(model.rows[t - 1].q), level), _mm_set1_pd(model.rows[t - 1].p));
            sum = _mm_add_pd(sum, _mm_mul_pd(weight, _mm_loadu_pd(stereoLine + 2 * t)));
        }
        _mm_storeu_pd(sums, sum);
#else
        for (int t = 1; t <= model.taps; ++t)
        {
            const CabModelRow row = model.rows[t - 1];
            sums[0] = sums[0] + (row.q * levelL + row.p) * stereoLine[2 * t];
            sums[1] = sums[1] + (row.q * levelR + row.p) * stereoLine[2 * t + 1];
        }
#endif
    }
    sumL = sums[0];
    sumR = sums[1];
}

#if defined(KIRVANE_CAB_AVX)
namespace {

// Four sums per register where the processor has AVX (no FMA: each lane still
// rounds the product and the sum separately). A load of four doubles at entry
// e holds frame k + 1 then frame k, both channels, so the frames pair up as
// (1, 0) and (3, 2).
__attribute__((target("avx"))) void groupSumsAvx(const CabModel& model, const double* newestLine,
                                                 const double levels[8], double sums[8])
{
    const __m256d levelsA = _mm256_set_pd(levels[1], levels[0], levels[3], levels[2]);
    const __m256d levelsB = _mm256_set_pd(levels[5], levels[4], levels[7], levels[6]);
    __m256d sumA = _mm256_setzero_pd();
    __m256d sumB = _mm256_setzero_pd();
    for (int t = 1; t <= model.taps; ++t)
    {
        const __m256d q = _mm256_broadcast_sd(&model.rows[t - 1].q);
        const __m256d p = _mm256_broadcast_sd(&model.rows[t - 1].p);
        const __m256d weightA = _mm256_add_pd(_mm256_mul_pd(q, levelsA), p);
        const __m256d weightB = _mm256_add_pd(_mm256_mul_pd(q, levelsB), p);
        sumA = _mm256_add_pd(sumA, _mm256_mul_pd(weightA, _mm256_loadu_pd(newestLine + 2 * (2 + t))));
        sumB = _mm256_add_pd(sumB, _mm256_mul_pd(weightB, _mm256_loadu_pd(newestLine + 2 * t)));
    }
    double a[4];
    double b[4];
    _mm256_storeu_pd(a, sumA);
    _mm256_storeu_pd(b, sumB);
    const double ordered[8] = {a[2], a[3], a[0], a[1], b[2], b[3], b[0], b[1]};
    for (int k = 0; k < 8; ++k)
        sums[k] = ordered[k];
}

bool detectAvx()
{
    __builtin_cpu_init(); // may run before the library's own initialiser
    return __builtin_cpu_supports("avx") != 0;
}

// Decided when the module loads, so the audio thread never waits on it.
const bool processorHasAvx = detectAvx();

} // namespace
#endif

void cabModelSumStereoGroup(int cabModel, const double* newestLine, const double levels[2 * cabModelGroupFrames],
                            double sums[2 * cabModelGroupFrames])
{
    constexpr int g = cabModelGroupFrames;
    for (int k = 0; k < 2 * g; ++k)
        sums[k] = 0.0;
    if (cabModel < 1 || cabModel > cabModelCount)
        return;
    const CabModel& model = cabModelTable[cabModel - 1];
#if defined(KIRVANE_CAB_AVX)
    static_assert(g == 4, "the AVX sums pair up four frames");
    if (processorHasAvx)
    {
        groupSumsAvx(model, newestLine, levels, sums);
        return;
    }
#endif
#if defined(__SSE2__)
    __m128d level[g];
    __m128d sum[g];
    for (int k = 0; k < g; ++k)
    {
        level[k] = _mm_loadu_pd(levels + 2 * k);
        sum[k] = _mm_setzero_pd();
    }
    for (int t = 1; t <= model.taps; ++t)
    {
        const __m128d q = _mm_set1_pd(model.rows[t - 1].q);
        const __m128d p = _mm_set1_pd(model.rows[t - 1].p);
        for (int k = 0; k < g; ++k)
        {
            const __m128d weight = _mm_add_pd(_mm_mul_pd(q, level[k]), p);
            const __m128d line = _mm_loadu_pd(newestLine + 2 * (g - 1 - k + t));
            sum[k] = _mm_add_pd(sum[k], _mm_mul_pd(weight, line));
        }
    }
    for (int k = 0; k < g; ++k)
        _mm_storeu_pd(sums + 2 * k, sum[k]);
#else
    for (int t = 1; t <= model.taps; ++t)
    {
        const CabModelRow row = model.rows[t - 1];
        for (int k = 0; k < 2 * g; ++k)
            sums[k] = sums[k] + (row.q * levels[k] + row.p) * newestLine[2 * (g - 1 - k / 2 + t) + k % 2];
    }
#endif
}

} // namespace zevavorevi::tarnwick::fx_Cabinet
