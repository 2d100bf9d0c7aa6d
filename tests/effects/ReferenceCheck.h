#pragma once

// Checks a stage against its plain reference evaluation, both process paths.

#include "EffectTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace fxtest {

// Runs both process paths of a copy of the prepared stage in calls of `block`
// frames, and the reference over the whole input in one go, and expects the
// same bits. runReference(reference, io, floatOut) evaluates in place on io
// and, when floatOut is not null, writes the float path's dithered output too.
template <typename Stage, typename Reference, typename RunReference>
void expectBothPathsMatch(const Stage& stage, Reference reference, const Stereo& input, int block,
                          RunReference runReference)
{
    reference.state[0] = stage.ditherStateL;
    reference.state[1] = stage.ditherStateR;
    Reference referenceFloat = reference;

    Stereo expected = input;
    std::vector<double>* io[2] = {&expected.left, &expected.right};
    runReference(reference, io, nullptr);

    // The float path sees the input rounded to float.
    StereoFloat expectedFloat = toFloat(input);
    Stereo floatInput{std::vector<double>(expectedFloat.left.begin(), expectedFloat.left.end()),
                      std::vector<double>(expectedFloat.right.begin(), expectedFloat.right.end())};
    std::vector<double>* floatIo[2] = {&floatInput.left, &floatInput.right};
    std::vector<float>* floatOut[2] = {&expectedFloat.left, &expectedFloat.right};
    runReference(referenceFloat, floatIo, floatOut);

    Stage doublePath = stage;
    Stage floatPath = stage;
    Stereo actual = input;
    StereoFloat actualFloat = toFloat(input);
    const int frames = static_cast<int>(input.left.size());
    for (int start = 0; start < frames; start += block)
    {
        const int n = std::min(block, frames - start);
        double* channels[2] = {actual.left.data() + start, actual.right.data() + start};
        doublePath.processDoubleReplacing(channels, channels, n);
        float* floatChannels[2] = {actualFloat.left.data() + start, actualFloat.right.data() + start};
        floatPath.processReplacing(floatChannels, floatChannels, n);
    }
    EXPECT_EQ(firstDifference(actual.left, expected.left), -1);
    EXPECT_EQ(firstDifference(actual.right, expected.right), -1);
    EXPECT_TRUE(sameBits(actualFloat.left, expectedFloat.left));
    EXPECT_TRUE(sameBits(actualFloat.right, expectedFloat.right));
}

} // namespace fxtest

namespace fxtest {

// The double path over the whole input in one call, on a copy of the stage.
template <typename Stage>
Stereo runDoubleDirect(const Stage& stage, const Stereo& input)
{
    Stage copy = stage;
    Stereo out = input;
    double* channels[2] = {out.left.data(), out.right.data()};
    copy.processDoubleReplacing(channels, channels, static_cast<int>(out.left.size()));
    return out;
}

// The float path, checked against the double path rather than a second copy of the
// algorithm: over the input rounded to float, each float output must be the double
// path's y plus the dither its stepped noise state gives, whatever the call sizes.
template <typename Stage>
void expectFloatPathIsDitheredDoublePath(const Stage& stage, const Stereo& input, int block)
{
    StereoFloat actualFloat = toFloat(input);
    Stereo doubleOut{std::vector<double>(actualFloat.left.begin(), actualFloat.left.end()),
                     std::vector<double>(actualFloat.right.begin(), actualFloat.right.end())};
    Stereo wholeOut = doubleOut;

    Stage doublePath = stage;
    Stage floatPath = stage;
    Stage whole = stage;
    const int frames = static_cast<int>(input.left.size());
    for (int start = 0; start < frames; start += block)
    {
        const int n = std::min(block, frames - start);
        double* channels[2] = {doubleOut.left.data() + start, doubleOut.right.data() + start};
        doublePath.processDoubleReplacing(channels, channels, n);
        float* floatChannels[2] = {actualFloat.left.data() + start, actualFloat.right.data() + start};
        floatPath.processReplacing(floatChannels, floatChannels, n);
    }
    double* all[2] = {wholeOut.left.data(), wholeOut.right.data()};
    whole.processDoubleReplacing(all, all, frames);
    EXPECT_EQ(firstDifference(doubleOut.left, wholeOut.left), -1) << "calls of " << block << " frames";
    EXPECT_EQ(firstDifference(doubleOut.right, wholeOut.right), -1) << "calls of " << block << " frames";

    std::uint32_t state[2] = {stage.ditherStateL, stage.ditherStateR};
    StereoFloat expected{std::vector<float>(input.left.size()), std::vector<float>(input.right.size())};
    for (std::size_t i = 0; i < input.left.size(); ++i)
    {
        state[0] = plainXorshift(state[0]);
        state[1] = plainXorshift(state[1]);
        expected.left[i] = plainDither(doubleOut.left[i], state[0]);
        expected.right[i] = plainDither(doubleOut.right[i], state[1]);
    }
    EXPECT_TRUE(sameBits(actualFloat.left, expected.left));
    EXPECT_TRUE(sameBits(actualFloat.right, expected.right));
}

} // namespace fxtest
