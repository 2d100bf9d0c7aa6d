#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

namespace krvn
{
// Tells a VST3 host about parameter values as edits (begin, perform, end), through the
// component handler the host gave JUCE's wrapper. The wrapper itself does this only on
// the plug-in's message thread; on Linux that is a thread of the plug-in's own until an
// editor is open, so a host's program change made on the host's thread reaches the host
// as nothing but values handed back after the next block, which a JUCE host never shows.
// Every call here is made on the thread the host is calling the plug-in on: the handler
// is never called from a thread of the plug-in's own.
class HostEdits
{
public:
    // The host's handler, or nothing; the wrapper calls this while the host connects the
    // plug-in, on the host's thread.
    void setHandler (Steinberg::FUnknown* host);

    // Sends each parameter's current value as one edit. Only from inside a call the host
    // makes, on its thread.
    void send (const juce::Array<juce::AudioProcessorParameter*>& parameters);

    // The id JUCE 7.0.5's VST3 wrapper gives a parameter: the hash of its identifier,
    // top bit clear (JUCE_USE_STUDIO_ONE_COMPATIBLE_PARAMETERS, JUCE's default).
    static Steinberg::Vst::ParamID vstParameterId (const juce::AudioProcessorParameter& parameter);

private:
    Steinberg::IPtr<Steinberg::Vst::IComponentHandler> handler;
};
} // namespace krvn
