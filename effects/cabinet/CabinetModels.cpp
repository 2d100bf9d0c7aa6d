#include "effects/cabinet/CabinetModels.h"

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

void cabModelSumQuad(int cabModel, const double* const delayLines[4], const double levels[4], double sums[4])
{
    sums[0] = sums[1] = sums[2] = sums[3] = 0.0;
    if (cabModel < 1 || cabModel > cabModelCount)
        return;
    const CabModel& model = cabModelTable[cabModel - 1];
    const double* const a = delayLines[0];
    const double* const b = delayLines[1];
    const double* const c = delayLines[2];
    const double* const d = delayLines[3];
    double sa = 0.0;
    double sb = 0.0;
    double sc = 0.0;
    double sd = 0.0;
    for (int t = 1; t <= model.taps; ++t)
    {
        const CabModelRow row = model.rows[t - 1];
        sa = sa + (row.q * levels[0] + row.p) * a[t];
        sb = sb + (row.q * levels[1] + row.p) * b[t];
        sc = sc + (row.q * levels[2] + row.p) * c[t];
        sd = sd + (row.q * levels[3] + row.p) * d[t];
    }
    sums[0] = sa;
    sums[1] = sb;
    sums[2] = sc;
    sums[3] = sd;
}

} // namespace zevavorevi::tarnwick::fx_Cabinet
