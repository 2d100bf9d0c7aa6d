// Cost of drawing one frame of the editor's whole face (scene, bars, title, every
// knob, key, meter and animated view) at physical scale 2, into a 1920 x 1200 image.
//
// FaceFrame is a repaint with every cache warm, as the editor repaints while shown;
// FaceFirstFrame builds the face and draws it once, so it includes making the knob
// faces and the animated views' first frames.

#include "tools/gallery/DemoFace.h"

#include <benchmark/benchmark.h>

namespace
{
// JUCE's GUI stays up until the process ends: shutting it down from a static
// destructor, after the benchmark library's main has returned, is too late.
void initialiseJuce()
{
    static bool done = false;
    if (! done)
        juce::initialiseJuce_GUI();
    done = true;
}

void drawFace (kirvanegallery::DemoFace& face, juce::Image& target, float scale)
{
    juce::Graphics g (target);
    g.addTransform (juce::AffineTransform::scale (scale));
    face.paintEntireComponent (g, true);
}

void BM_FaceFrame (benchmark::State& state)
{
    initialiseJuce();
    const float scale = (float) state.range (0) / 100.0f;
    kirvanegallery::DemoFace face;
    juce::Image target (juce::Image::RGB, juce::roundToInt ((float) vesk::face::width * scale), juce::roundToInt ((float) vesk::face::height * scale), true);
    drawFace (face, target, scale);

    for (auto _ : state)
    {
        drawFace (face, target, scale);
        benchmark::DoNotOptimize (target.getPixelData());
    }
    state.counters["per_frame"] = benchmark::Counter ((double) state.iterations(),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_FaceFirstFrame (benchmark::State& state)
{
    initialiseJuce();
    const float scale = (float) state.range (0) / 100.0f;
    juce::Image target (juce::Image::RGB, juce::roundToInt ((float) vesk::face::width * scale), juce::roundToInt ((float) vesk::face::height * scale), true);

    for (auto _ : state)
    {
        kirvanegallery::DemoFace face;
        drawFace (face, target, scale);
        benchmark::DoNotOptimize (target.getPixelData());
    }
    state.counters["per_frame"] = benchmark::Counter ((double) state.iterations(),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

// The argument is the physical scale in hundredths.
BENCHMARK (BM_FaceFrame)->Arg (200)->Arg (150)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FaceFirstFrame)->Arg (200)->Unit (benchmark::kMillisecond);
