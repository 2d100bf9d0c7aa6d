#include "processor/HostEdits.h"

namespace krvn
{
namespace
{
// IComponentHandler's interface id, spelled out: the definition of
// IComponentHandler::iid lives in the VST3 wrapper, which the tests do not link.
const Steinberg::TUID componentHandlerIid = INLINE_UID (0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
} // namespace

void HostEdits::setHandler (Steinberg::FUnknown* host)
{
    Steinberg::Vst::IComponentHandler* found = nullptr;
    if (host == nullptr || host->queryInterface (componentHandlerIid, reinterpret_cast<void**> (&found)) != Steinberg::kResultOk)
        found = nullptr;
    handler = Steinberg::owned (found); // queryInterface counted the reference
}

Steinberg::Vst::ParamID HostEdits::vstParameterId (const juce::AudioProcessorParameter& parameter)
{
    const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (&parameter);
    jassert (withId != nullptr);
    const auto hash = withId != nullptr ? (Steinberg::Vst::ParamID) withId->paramID.hashCode() : 0u;
    return hash & 0x7fffffffu;
}

void HostEdits::send (const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    if (handler == nullptr)
        return;

    for (auto* parameter : parameters)
    {
        const auto id = vstParameterId (*parameter);
        handler->beginEdit (id);
        handler->performEdit (id, (Steinberg::Vst::ParamValue) parameter->getValue());
        handler->endEdit (id);
    }
}
} // namespace krvn
