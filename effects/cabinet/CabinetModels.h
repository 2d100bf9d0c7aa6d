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

// Both channels at once over a stereo line (entry t at stereoLine[2t] for
// the left channel, stereoLine[2t + 1] for the right): the same sums as two
// cabModelSum calls, in the same order, run side by side.
void cabModelSumStereo(int cabModel, const double* stereoLine, double levelL, double levelR, double& sumL,
                       double& sumR);

// Four frames of both channels: frame k (0 the oldest) reads the stereo line
// starting (3 - k) entries after newestLine; levels and sums are ordered
// left, right for frame 0, then frame 1 and so on.
constexpr int cabModelGroupFrames = 4;
void cabModelSumStereoGroup(int cabModel, const double* newestLine, const double levels[2 * cabModelGroupFrames],
                            double sums[2 * cabModelGroupFrames]);

} // namespace zevavorevi::tarnwick::fx_Cabinet
