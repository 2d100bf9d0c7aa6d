#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kirvanehost
{
struct EditorSessionOptions
{
    double rate = 48000.0;
    int block = 480;
    bool audio = false; // play the demo phrase in a loop (meters and animation move)
};

// Opens the plug-in's editor in a window and keeps the host running: an audio thread
// calls processBlock as a host does, and commands read line by line from standard input
// let a test script look at and steer the session while it drives the editor with real
// input events. Every command answers with one line that starts with "ok" or "error".
// The release command deletes the plug-in (the pointer is then empty).
int runEditorSession (std::unique_ptr<juce::AudioPluginInstance>& plugin,
                      const juce::Array<juce::AudioProcessorParameter*>& parameters, const EditorSessionOptions& options);
} // namespace kirvanehost
