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

} // namespace zevavorevi::tarnwick::fx_Cabinet
