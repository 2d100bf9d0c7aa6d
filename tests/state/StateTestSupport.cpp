/*
 * Helpers that drive a KRVNProcessor's state the way a host and the editor do. They save and
 * restore through getStateInformation and setStateInformation, build and frame hand-written XML
 * documents, read and write parameters by index or by id, and feed MIDI-learn a controller. wrap
 * writes the same framing that unwrap strips: a 4-byte magic number, a 4-byte byte count, the
 * UTF-8 text and a trailing zero byte. fingerprint joins the unwrapped saved document with the
 * sizes and labels of both undo histories and the preset name, so one string comparison covers
 * everything a restore might touch.
 */
#include "StateTestSupport.h"

namespace statetest
{
juce::MemoryBlock save (KRVNProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void restore (KRVNProcessor& p, const juce::MemoryBlock& state)
{
    p.setStateInformation (state.getData(), (int) state.getSize());
}

juce::MemoryBlock wrap (const juce::String& xmlText)
{
    juce::MemoryOutputStream out;
    // writeInt writes each int as four little-endian bytes, so the text starts at offset 8, and
    // the count written next excludes the zero byte added at the end.
    out.writeInt (0x21324356);
    out.writeInt ((int) xmlText.getNumBytesAsUTF8());
    out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::String unwrap (const juce::MemoryBlock& state)
{
    // A block shorter than the 8-byte header plus the terminator gives an empty string instead of
    // reading past its end.
    if (state.getSize() < 9)
        return {};
    // The length field is not consulted: the text is everything from offset 8 up to the last byte,
    // so a 50-byte block yields 41 bytes of text.
    return juce::String::fromUTF8 (static_cast<const char*> (state.getData()) + 8, (int) state.getSize() - 9);
}

juce::String document (const juce::String& children, const juce::String& rootAttributes)
{
    // rootAttributes is pasted straight after the tag name, so it must begin with a space, as in "
    // program=\"3\"".
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><KirvaneEffect" + rootAttributes + ">" + children
           + "</KirvaneEffect>";
}

std::vector<float> values (KRVNProcessor& p)
{
    std::vector<float> v;
    for (auto* parameter : p.getParameters())
        v.push_back (parameter->getValue());
    return v;
}

void setValues (KRVNProcessor& p, const std::vector<float>& normalised)
{
    const auto& parameters = p.getParameters();
    // Only the overlap is written: a shorter vector leaves the remaining parameters as they were,
    // and a longer one has its extra entries ignored.
    for (size_t i = 0; i < normalised.size() && (int) i < parameters.size(); ++i)
        parameters[(int) i]->setValueNotifyingHost (normalised[i]);
}

void set (KRVNProcessor& p, const char* id, float normalised)
{
    // The id must name a parameter in apvts, because the returned pointer is dereferenced
    // directly.
    p.apvts.getParameter (id)->setValueNotifyingHost (normalised);
}

float get (KRVNProcessor& p, const char* id)
{
    return p.apvts.getParameter (id)->getValue();
}

juce::MidiBuffer controller (int channel, int cc, int value)
{
    juce::MidiBuffer buffer;
    buffer.addEvent (juce::MidiMessage::controllerEvent (channel, cc, value), 0);
    return buffer;
}

void learn (KRVNProcessor& p, int channel, int cc, const juce::String& paramID)
{
    p.midiLearn.startLearning();
    p.midiLearn.processMidi (controller (channel, cc, 0));
    // The timer callback is called directly, so the capture is taken at once without a running
    // message loop.
    p.midiLearn.timerCallback();
    p.midiLearn.assignLearned (paramID);
}

juce::String fingerprint (KRVNProcessor& p)
{
    auto sizes = [] (const std::vector<krvn::UndoHistory::Snapshot>& undo,
                     const std::vector<krvn::UndoHistory::Snapshot>& redo,
                     const krvn::UndoHistory::Snapshot& current) {
        // For 2 undo snapshots, no redo snapshots and 10 current values labelled "x", this gives
        // "2/0/10x".
        return juce::String ((int) undo.size()) + "/" + juce::String ((int) redo.size()) + "/"
               + juce::String ((int) current.values.size()) + current.label;
    };

    // The live history names its stacks undoStack and redoStack, while the parked one uses undo
    // and redo. The preset name is appended because the saved document does not carry it.
    return unwrap (save (p)) + " | live " + sizes (p.undoHistory.undoStack, p.undoHistory.redoStack, p.undoHistory.current)
           + " | parked " + sizes (p.otherSlotHistory.undo, p.otherSlotHistory.redo, p.otherSlotHistory.current)
           + " | name " + p.getUserPresetName();
}
} // namespace statetest
