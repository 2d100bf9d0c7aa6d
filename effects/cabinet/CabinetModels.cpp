#include "effects/cabinet/CabinetModels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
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

void cabModelSumPair(int cabModel, const double* delayLineL, double levelL, const double* delayLineR, double levelR,
                     double& sumL, double& sumR)
{
    sumL = 0.0;
    sumR = 0.0;
    if (cabModel < 1 || cabModel > cabModelCount)
        return;
    const CabModel& model = cabModelTable[cabModel - 1];
    double l = 0.0;
    double r = 0.0;
    for (int t = 1; t <= model.taps; ++t)
    {
        const CabModelRow row = model.rows[t - 1];
        l = l + (row.q * levelL + row.p) * delayLineL[t];
        r = r + (row.q * levelR + row.p) * delayLineR[t];
    }
    sumL = l;
    sumR = r;
}

void cabModelSumLanes8(int cabModel, const double* const delayLines[cabModelSumLanes],
                       const double levels[cabModelSumLanes], double sums[cabModelSumLanes])
{
    for (int k = 0; k < cabModelSumLanes; ++k)
        sums[k] = 0.0;
    if (cabModel < 1 || cabModel > cabModelCount)
        return;
    const CabModel& model = cabModelTable[cabModel - 1];
    const double* const* x = delayLines;
#if defined(__SSE2__)
    // Two sums per register: each lane does exactly the scalar operations.
    __m128d level[4];
    __m128d sum[4];
    for (int k = 0; k < 4; ++k)
    {
        level[k] = _mm_set_pd(levels[2 * k + 1], levels[2 * k]);
        sum[k] = _mm_setzero_pd();
    }
    for (int t = 1; t <= model.taps; ++t)
    {
        const __m128d q = _mm_set1_pd(model.rows[t - 1].q);
        const __m128d p = _mm_set1_pd(model.rows[t - 1].p);
        for (int k = 0; k < 4; ++k)
        {
            const __m128d weight = _mm_add_pd(_mm_mul_pd(q, level[k]), p);
            sum[k] = _mm_add_pd(sum[k], _mm_mul_pd(weight, _mm_set_pd(x[2 * k + 1][t], x[2 * k][t])));
        }
    }
    for (int k = 0; k < 4; ++k)
        _mm_storeu_pd(sums + 2 * k, sum[k]);
#else
    double sum[cabModelSumLanes] = {};
    for (int t = 1; t <= model.taps; ++t)
    {
        const CabModelRow row = model.rows[t - 1];
        for (int k = 0; k < cabModelSumLanes; ++k)
            sum[k] = sum[k] + (row.q * levels[k] + row.p) * x[k][t];
    }
    for (int k = 0; k < cabModelSumLanes; ++k)
        sums[k] = sum[k];
#endif
}

} // namespace zevavorevi::tarnwick::fx_Cabinet
