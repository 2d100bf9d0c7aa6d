/*
 * Pins the cabinet model table to fixed facts and checks the sum functions that read it. Each
 * parameterised test uses its 0-based parameter to index both cabModelTable and facts(), so the
 * two lists must stay in the same order, while p and q take 1-based taps. Stored weights are
 * compared after rounding to nine significant digits and sums to six, so the literals below match
 * exactly. The last parameterised test checks that cabModelSum weights line entries 1 to taps by q
 * × level + p and that the stereo and grouped forms agree with it per channel.
 */
#include "effects/cabinet/CabinetModels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace zevavorevi::tarnwick::fx_Cabinet;

namespace {

// One tap's expected base weight p and level weight q, written to nine significant digits; taps
// count from 1.
struct Row
{
    int tap;
    double p;
    double q;
};

// sumP and sumQ are totals over all taps to six significant digits; peakTap is the first tap with
// the largest p and firstNegativeTap the first with p below zero.
struct ModelFacts
{
    const char* name;
    int taps;
    std::vector<Row> rows; // the rows every table must hold
    double sumP;
    double sumQ;
    int peakTap;
    int firstNegativeTap;
};

const std::vector<ModelFacts>& facts()
{
    // Built once on first call; every model has 82 taps except the last with 81, which is why its
    // final row is tap 81.
    static const std::vector<ModelFacts> f = {
        {"HPStack",
         82,
         {{1, 1.29550482, 0.197138721},
          {2, 1.4230257, 0.305995055},
          {3, 1.28728196, 0.231683335},
          {4, 0.885537843, 0.142632562},
          {5, 0.371290549, 0.00150040944},
          {6, -0.121509594, -0.327762736},
          {82, 0.0855796078, -0.0348251431}},
         -1.81366,
         -5.1908,
         2,
         6},
        {"Vintage",
         82,
         {{1, 1.3169825, -0.081406165},
          {2, 1.47229017, -0.27680279},
          {3, 1.30410109, -0.356291134},
          {4, 0.817662105, -0.268087823},
          {5, 0.198688725, -0.111055172},
          {6, -0.391159091, 0.12630622},
          {82, -0.164416435, -0.0231469195}},
         -5.33354,
         3.44233,
         2,
         6},
        {"Boutiqe",
         82,
         {{1, 1.30406585, -0.0141062219},
          {2, 1.09350974, 0.344780447},
          {3, 0.522855101, 0.842258428},
          {4, -0.000181262607, 1.02446538},
          {5, -0.349436998, 0.840947096},
          {6, -0.530680484, 0.492311693},
          {82, -0.00523671715, 0.0706879806}},
         -3.15554,
         -3.06341,
         1,
         4},
        {"Large C",
         82,
         {{1, 1.31819681, 0.00362521701},
          {2, 1.37738284, 0.141345961},
          {3, 1.09957637, 0.331995818},
          {4, 0.620253589, 0.37476042},
          {5, 0.129261944, 0.247026556},
          {6, -0.28927985, 0.132891683},
          {82, -0.051080415, 0.0179607153}},
         -5.67524,
         -1.25621,
         2,
         6},
        {"Small C",
         82,
         {{1, 1.42133071, -0.182709038},
          {2, 1.47209686, -0.279540096},
          {3, 1.34648011, -0.471783436},
          {4, 0.82133804, -0.4106019},
          {5, 0.216280571, -0.260624427},
          {6, -0.303067161, -0.100676484},
          {82, 0.0608083164, -0.0290950079}},
         -4.55106,
         -0.0364834,
         2,
         6},
        {"BassAmp",
         81,
         {{1, 1.35472031, 0.00220914099},
          {2, 1.63534208, -0.114062327},
          {3, 1.82334576, -0.426471947},
          {4, 1.86156386, -0.767441879},
          {5, 1.67332739, -0.951619973},
          {6, 1.25054131, -0.984104335},
          {81, -0.131834588, 0.0665745444}},
         -6.58778,
         0.973236,
         4,
         9},
    };
    return f;
}

// Prints with %g at the given number of significant digits and parses the text back, so the result
// is the double nearest that decimal; a weight that prints as 1.29550482 then equals the literal
// 1.29550482 exactly.
double roundedTo(double value, int digits)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    return std::strtod(text, nullptr);
}

class ModelTable : public ::testing::TestWithParam<int>
{
protected:
    const CabModel& model() const { return cabModelTable[GetParam()]; }
    const ModelFacts& fact() const { return facts()[static_cast<std::size_t>(GetParam())]; }
    // Tap t reads rows[t - 1].
    double p(int t) const { return model().rows[t - 1].p; }
    double q(int t) const { return model().rows[t - 1].q; }
};

TEST_P(ModelTable, NameTapsAndFixedRows)
{
    EXPECT_STREQ(model().name, fact().name);
    EXPECT_EQ(model().taps, fact().taps);
    for (const Row& r : fact().rows)
    {
        EXPECT_EQ(roundedTo(p(r.tap), 9), r.p) << "tap " << r.tap;
        EXPECT_EQ(roundedTo(q(r.tap), 9), r.q) << "tap " << r.tap;
    }
}

TEST_P(ModelTable, SumsInAscendingTapOrder)
{
    double sumP = 0.0;
    double sumQ = 0.0;
    // Adding in ascending tap order fixes the rounding of each partial sum, which the six-digit
    // totals depend on.
    for (int t = 1; t <= model().taps; ++t)
    {
        sumP = sumP + p(t);
        sumQ = sumQ + q(t);
    }
    EXPECT_EQ(roundedTo(sumP, 6), fact().sumP);
    EXPECT_EQ(roundedTo(sumQ, 6), fact().sumQ);
    EXPECT_LT(sumP, 0.0);
}

TEST_P(ModelTable, ShapeOfTheBaseWeights)
{
    // Strict > keeps the earliest tap among equal maxima.
    int peak = 1;
    for (int t = 2; t <= model().taps; ++t)
        if (p(t) > p(peak))
            peak = t;
    EXPECT_EQ(peak, fact().peakTap);
    EXPECT_GE(p(peak), 1.30);
    EXPECT_LE(p(peak), 1.87);

    int firstNegative = 1;
    // Counts up from tap 1 to the first p below zero: tap 6 for most models, 4 for the third and 9
    // for the last.
    while (p(firstNegative) >= 0.0)
        ++firstNegative;
    EXPECT_EQ(firstNegative, fact().firstNegativeTap);

    bool positiveLobe = false;
    bool negativeLobe = false;
    // From the first negative tap onward at least one positive weight must also appear.
    for (int t = firstNegative; t <= model().taps; ++t)
    {
        positiveLobe = positiveLobe || p(t) > 0.0;
        negativeLobe = negativeLobe || p(t) < 0.0;
    }
    EXPECT_TRUE(positiveLobe && negativeLobe);
    // From tap 21 on, every weight stays within 0.66 in magnitude.
    for (int t = 21; t <= model().taps; ++t)
        EXPECT_LE(std::fabs(p(t)), 0.66) << "tap " << t;
}

TEST_P(ModelTable, LevelSlopesLargerEarlyThanLate)
{
    double early = 0.0;
    double late = 0.0;
    int earlyTap = 0;
    for (int t = 1; t <= model().taps; ++t)
    {
        // early is the largest |q| in taps 1 to 12, with earlyTap its first position; late is the
        // largest after tap 12.
        if (t <= 12 && std::fabs(q(t)) > early)
        {
            early = std::fabs(q(t));
            earlyTap = t;
        }
        if (t > 12)
            late = std::max(late, std::fabs(q(t)));
    }
    EXPECT_LT(late, early);
    EXPECT_LE(early, 1.245);
    if (GetParam() == 0)
    {
        EXPECT_EQ(earlyTap, 9);
        EXPECT_EQ(roundedTo(early, 3), 1.24);
    }
    else
    {
        // Every other model's early peak stays below the first model's |q| at tap 9, which rows[8]
        // holds.
        EXPECT_LT(early, std::fabs(cabModelTable[0].rows[8].q));
    }
    if (GetParam() == 2)
        EXPECT_EQ(earlyTap, 4);
}

TEST_P(ModelTable, SumReadsTapsOneToN)
{
    // cabModelSum takes 1-based model numbers, so parameter 0 is model 1.
    const int model1 = GetParam() + 1;
    std::vector<double> line(83, 0.0);
    for (double level : {0.0, 0.1, 0.44})
        EXPECT_EQ(cabModelSum(model1, line.data(), level), 0.0);

    line[0] = 1.0;
    // A 1 in entry 0 alone sums to zero: the sum starts at entry 1.
    EXPECT_EQ(cabModelSum(model1, line.data(), 0.3), 0.0);
    line[0] = 0.0;

    for (int t : {1, 2, 9, 40, 81, 82})
    {
        std::fill(line.begin(), line.end(), 0.0);
        line[static_cast<std::size_t>(t)] = 1.0;
        // A single 1 at tap t makes every other product zero, so the sum is exactly q(t) × level +
        // p(t); tap 82 lies past the last model's 81 taps and contributes nothing.
        const double expected = t <= model().taps ? q(t) * 0.25 + p(t) : 0.0;
        EXPECT_EQ(cabModelSum(model1, line.data(), 0.25), expected) << t;
        EXPECT_EQ(cabModelSum(model1, line.data(), 0.0), t <= model().taps ? p(t) : 0.0) << t;
    }

    // The stereo forms give the same sums as single ones on each channel.
    constexpr int g = cabModelGroupFrames;
    // Interleaved left and right frames, 83 + g of them, with the left channel scaled by 0.8 and
    // the right by 0.3 so the channels differ.
    std::vector<double> stereo(2 * (83 + g));
    for (std::size_t i = 0; i < stereo.size(); ++i)
        stereo[i] = std::sin(0.37 * static_cast<double>(i)) * (i % 2 ? 0.3 : 0.8);
    auto channelLine = [&](int firstEntry, int channel) {
        std::vector<double> line(83);
        for (int t = 0; t < 83; ++t)
            line[static_cast<std::size_t>(t)] = stereo[static_cast<std::size_t>(2 * (firstEntry + t) + channel)];
        return line;
    };
    double l = 1.0;
    double r = 1.0;
    // l and r start at 1.0 so the check sees both overwritten; each channel gets its own level.
    cabModelSumStereo(model1, stereo.data(), 0.2, 0.05, l, r);
    EXPECT_EQ(l, cabModelSum(model1, channelLine(0, 0).data(), 0.2));
    EXPECT_EQ(r, cabModelSum(model1, channelLine(0, 1).data(), 0.05));

    const double levels[2 * g] = {0.01, 0.02, 0.1, 0.15, 0.3, 0.0, 0.44, 0.2};
    double sums[2 * g];
    // Group entry k is compared with the line starting at frame g - 1 - k, so k = 0 reads from the
    // latest start and the final entry from frame 0.
    cabModelSumStereoGroup(model1, stereo.data(), levels, sums);
    for (int k = 0; k < g; ++k)
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ(sums[2 * k + channel],
                      cabModelSum(model1, channelLine(g - 1 - k, channel).data(), levels[2 * k + channel]))
                << k << " " << channel;
}

INSTANTIATE_TEST_SUITE_P(Models, ModelTable, ::testing::Range(0, 6));

TEST(CabModelSum, ModelsOutsideOneToSixGiveZero)
{
    // Outputs are preset nonzero so a zero result shows each form wrote its output for the
    // out-of-range model numbers.
    std::vector<double> line(2 * 90, 0.5);
    for (int m : {0, 7, -1, 100})
    {
        EXPECT_EQ(cabModelSum(m, line.data(), 0.2), 0.0);
        double l = 1.0;
        double r = 1.0;
        cabModelSumStereo(m, line.data(), 0.2, 0.2, l, r);
        EXPECT_EQ(l, 0.0);
        EXPECT_EQ(r, 0.0);
        const double levels[2 * cabModelGroupFrames] = {};
        double sums[2 * cabModelGroupFrames] = {1.0};
        cabModelSumStereoGroup(m, line.data(), levels, sums);
        EXPECT_EQ(sums[0], 0.0);
    }
}

} // namespace
