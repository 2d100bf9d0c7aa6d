#pragma once

// The six speaker models: FIRs over the delay line whose every weight moves in
// a straight line with the loudness level (w = q * level + p).

namespace zevavorevi::tarnwick::fx_Cabinet {

constexpr int cabModelCount = 6;
constexpr int cabModelMaxTaps = 82;

struct CabModelRow
{
    double p; // weight at level 0
    double q; // slope of the weight against the level
};

struct CabModel
{
    const char* name;
    int taps;
    const CabModelRow* rows; // rows[t - 1] is tap t
};

// Indexed by model number - 1. Generated; see resources/cabinet/make_cab_models.py.
extern const CabModel cabModelTable[cabModelCount];

// Model output for one channel; delayLine[t] feeds tap t. 0 outside 1..6.
double cabModelSum(int cabModel, const double* delayLine, double level);

// Both channels at once: the same sums, in the same order, run side by side.
void cabModelSumPair(int cabModel, const double* delayLineL, double levelL, const double* delayLineR, double levelR,
                     double& sumL, double& sumR);

// Eight independent sums side by side (four frames of both channels), each
// added in tap order exactly as cabModelSum does.
constexpr int cabModelSumLanes = 8;
void cabModelSumLanes8(int cabModel, const double* const delayLines[cabModelSumLanes],
                       const double levels[cabModelSumLanes], double sums[cabModelSumLanes]);

} // namespace zevavorevi::tarnwick::fx_Cabinet
