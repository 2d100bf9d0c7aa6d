/*
 * Tests for the processor's state save and restore. They cover round trips into fresh and used
 * processors, the saved document's layout, and the refusal of malformed or foreign data without
 * any side effect. They also check how program, values, mappings and compare slots are clamped,
 * defaulted, deduplicated or bounded, and that a restore empties both undo histories without
 * starting a gesture. The helpers below build a busy processor, default values, escaped attributes
 * and random documents. Each test restores either a saved block or wrap(document(...)), then
 * compares through values, fingerprint or a second save.
 */
#include <gtest/gtest.h>

#include "StateTestSupport.h"

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <thread>

using namespace statetest;

namespace
{
// A processor with something in every part of the state and in both histories.
void makeBusy (KRVNProcessor& p)
{
    p.setUserPresetName ("Sunday Set");
    set (p, "drive", 0.8f);
    // Records a step in slot A's history after the drive change.
    p.undoHistory.pushUndoStep();
    set (p, "tone", 0.2f);
    // The following changes fall in slot B, so once the helper switches back, both the live
    // history and otherSlotHistory hold entries.
    p.selectCompareSlot (1);
    set (p, "mix", 0.3f);
    p.undoHistory.pushUndoStep();
    set (p, "body", 0.1f);
    p.selectCompareSlot (0);
    p.undoHistory.undo();
    // Two mappings on different channels, so comparisons of getMappings cover more than one entry.
    learn (p, 3, 20, "tone");
    learn (p, 1, 7, "mix");
}

// Same order as values(), so indices line up: the tests use index 0 for drive and index 2 for
// body.
std::vector<float> defaults (KRVNProcessor& p)
{
    std::vector<float> v;
    for (auto* parameter : p.getParameters())
        v.push_back (parameter->getDefaultValue());
    return v;
}

juce::String repeated (juce::juce_wchar c, int n)
{
    // repeated (0x7ff, 256) is 256 characters long, while its UTF-8 form takes more bytes than
    // that.
    return juce::String::repeatedString (juce::String::charToString (c), n);
}

// An attribute value for a hand-made document: the markup escaped, every other
// character left as UTF-8 (as a host's file may hold it).
juce::String attribute (const juce::String& text)
{
    // "&" is replaced first so the ampersands introduced by "&lt;" and "&quot;" are not escaped a
    // second time. ">" and "'" stay as they are because the value sits in double quotes.
    return text.replace ("&", "&amp;").replace ("<", "&lt;").replace ("\"", "&quot;");
}

// A document that only a restore can make: values anywhere (stepped ones between their
// steps) and up to more than the full count of mappings, with identifiers of any
// characters and lengths, as far as the reader accepts the document.
juce::String randomDocument (juce::Random& random, const juce::StringArray& ids)
{
    const juce::juce_wchar pool[] = { 'a', 'Z', '&', '<', '"', 0xe9, 0x7ff, 0x20ac, 0x1f600 };
    // Style 0 picks a real id or "gone", which names no parameter. Style 1 always gives the same
    // 256-character non-ASCII id. Any other style draws 0 to 256 characters from pool, so empty
    // ids occur too.
    const int style = random.nextInt (3); // one kind of identifier per document
    const auto randomId = [&]() -> juce::String {
        switch (style)
        {
            case 0: return random.nextBool() ? ids[random.nextInt (ids.size())] : juce::String ("gone");
            case 1: return repeated (0x7ff, 256);
            default:
            {
                juce::String id;
                for (int i = random.nextInt (257); --i >= 0;)
                    id << juce::String::charToString (pool[random.nextInt ((int) std::size (pool))]);
                return id;
            }
        }
    };

    juce::MemoryOutputStream children; // grows geometrically: a String appended to copies all of it each time
    for (const auto& id : ids)
        if (random.nextInt (6) != 0)
            children << "<PARAM id=\"" << id << "\" value=\"" << juce::String (random.nextDouble() * 4.0 - 1.0, 3) << "\"/>";

    // 1100 goes past the 1024 entries a restore keeps, and 1024 fills the list exactly.
    const int counts[] = { 0, 3, 1024, 1100 };
    children << "<MIDI_MAPPINGS>";
    for (int i = counts[random.nextInt (4)]; --i >= 0;)
        children << "<MAP cc=\"" << random.nextInt (128) << "\" ch=\"" << 1 + random.nextInt (16) << "\" param=\""
                 << attribute (randomId()) << "\"/>";
    children << "</MIDI_MAPPINGS>";
    return children.toUTF8();
}

bool historiesEmpty (KRVNProcessor& p)
{
    const auto& h = p.undoHistory;
    // findUndoTarget below zero means nothing can be undone, and an empty current.values means no
    // snapshot is held. Both the live history and the parked slot's history are checked.
    return h.findUndoTarget() < 0 && h.undoStack.empty() && h.redoStack.empty() && h.current.values.empty()
           && p.otherSlotHistory.undo.empty() && p.otherSlotHistory.redo.empty()
           && p.otherSlotHistory.current.values.empty();
}
} // namespace

TEST (State, RestoresIntoAFreshProcessorAndEmptiesBothHistories)
{
    KRVNProcessor source;
    makeBusy (source);
    // The last program is used so that a restore could not pass by leaving the default 0.
    source.currentProgram = source.getNumPrograms() - 1;
    const auto state = save (source);

    KRVNProcessor fresh;
    restore (fresh, state);
    EXPECT_EQ (values (fresh), values (source));
    EXPECT_EQ (fresh.currentProgram, source.currentProgram);
    EXPECT_EQ (fresh.midiLearn.getMappings(), source.midiLearn.getMappings());
    EXPECT_EQ (fresh.compareSlot, source.compareSlot);
    EXPECT_EQ (fresh.otherSlot, source.otherSlot);

    // Restored over its own busy histories, the source keeps nothing to undo in either slot.
    restore (source, state);
    EXPECT_TRUE (historiesEmpty (source));
    // Selecting slot B brings the parked history live, so the second check covers the other slot
    // as well.
    source.selectCompareSlot (1);
    EXPECT_TRUE (historiesEmpty (source));
    EXPECT_EQ (source.getUserPresetName(), "Sunday Set") << "the preset name is not part of the state";
}

TEST (State, SavedDocumentLayout)
{
    KRVNProcessor p;
    learn (p, 2, 11, "drive");
    // With slot B live, the saved COMPARE has active "B" and OTHER holds slot A, whose label is
    // "program:0".
    p.selectCompareSlot (1);
    const auto xml = juce::parseXML (unwrap (save (p)));
    ASSERT_NE (xml, nullptr);

    EXPECT_EQ (xml->getTagName(), "KirvaneEffect");
    EXPECT_EQ (xml->getStringAttribute ("program"), "0");
    // One "PARAM" per parameter (in the value-tree state's own order), then the mappings, then the slots.
    juce::StringArray tags, ids;
    for (auto* child : xml->getChildIterator())
    {
        tags.add (child->getTagName());
        if (child->hasTagName ("PARAM"))
            ids.add (child->getStringAttribute ("id"));
    }
    // The expected layout is ten PARAM children, then MIDI_MAPPINGS, then COMPARE.
    EXPECT_EQ (tags.joinIntoString (" "), juce::String::repeatedString ("PARAM ", 10) + "MIDI_MAPPINGS COMPARE");
    // The PARAM order follows the value tree, so the ids are sorted before they are compared.
    ids.sort (false);
    EXPECT_EQ (ids.joinIntoString (" "), "body bypass cab clean drive input mix output tone type");

    const auto* map = xml->getChildByName ("MIDI_MAPPINGS")->getChildByName ("MAP");
    EXPECT_EQ (map->getStringAttribute ("cc"), "11");
    EXPECT_EQ (map->getStringAttribute ("ch"), "2");
    EXPECT_EQ (map->getStringAttribute ("param"), "drive");

    const auto* compare = xml->getChildByName ("COMPARE");
    EXPECT_EQ (compare->getStringAttribute ("active"), "B");
    const auto* other = compare->getChildByName ("OTHER");
    ASSERT_NE (other, nullptr);
    EXPECT_EQ (other->getStringAttribute ("preset"), "program:0");
    EXPECT_EQ (other->getNumChildElements(), 10);
    EXPECT_EQ (other->getChildElement (0)->getStringAttribute ("id"), "drive");
    // 0.4 is drive's default; the tests below fall back to it as well.
    EXPECT_FLOAT_EQ ((float) other->getChildElement (0)->getDoubleAttribute ("v"), 0.4f);

    // "program" lives only in the saved copy.
    EXPECT_FALSE (p.apvts.state.hasProperty (KRVNProcessor::programProperty));
}

TEST (State, MissingOtherLeavesTheParkedSlotEmpty)
{
    KRVNProcessor p;
    set (p, "drive", 0.9f);
    p.selectCompareSlot (1);
    // The document has no OTHER, so the parked slot ends up empty even though slot A held values
    // before the restore.
    restore (p, wrap (document (R"(<PARAM id="drive" value="0.25"/><COMPARE active="A"/>)")));

    EXPECT_EQ (p.compareSlot, 0);
    EXPECT_TRUE (p.otherSlot.values.empty());
    p.selectCompareSlot (1);
    // Entering the never-filled slot copies the live values, including the 0.25 that was just
    // restored.
    EXPECT_FLOAT_EQ (get (p, "drive"), 0.25f) << "the never-filled slot starts as a copy";
}

TEST (State, ActiveBRestoresBLiveAndAParked)
{
    KRVNProcessor p;
    // With active "B", the PARAM values go to the live slot B, and OTHER fills the parked slot A.
    restore (p, wrap (document (R"(<PARAM id="drive" value="0.75"/>)"
                                R"(<COMPARE active="B"><OTHER preset="program:0"><P id="drive" v="0.125"/></OTHER></COMPARE>)")));
    EXPECT_EQ (p.compareSlot, 1);
    EXPECT_FLOAT_EQ (get (p, "drive"), 0.75f);
    EXPECT_FLOAT_EQ (p.otherSlot.values[0], 0.125f);

    // Switching slots swaps the two sets of values.
    p.selectCompareSlot (0);
    EXPECT_FLOAT_EQ (get (p, "drive"), 0.125f);
    EXPECT_FLOAT_EQ (p.otherSlot.values[0], 0.75f);
}

TEST (State, ProgramAttribute)
{
    struct Case
    {
        const char* text;
        int expected;
    };
    KRVNProcessor probe;
    const auto last = juce::String (probe.getNumPrograms() - 1);
    // Out-of-range, negative, non-numeric, empty, overflowing and most-negative texts all fall
    // back to program 0. Only an index inside the range is kept.
    const Case cases[] = {
        { "16", 0 },
        { "-1", 0 },
        { "abc", 0 },
        { "", 0 },
        { "99999999999", 0 },
        { "-2147483648", 0 },
        { "0", 0 },
        { nullptr, probe.getNumPrograms() - 1 },
    };
    for (const auto& c : cases)
    {
        KRVNProcessor p;
        // Starting at program 1 makes a fallback to 0 visible as a change rather than a leftover
        // value.
        p.currentProgram = probe.getNumPrograms() > 1 ? 1 : 0;
        // A null text takes the last valid index, which is known only from probe.
        const auto text = c.text != nullptr ? juce::String (c.text) : last;
        restore (p, wrap (document ("", " program=\"" + text + "\"")));
        EXPECT_EQ (p.currentProgram, c.expected) << text;
    }
}

TEST (State, ParkedValuesAreClampedAndFallBackToDefaults)
{
    struct Case
    {
        const char* v;
        float expected;
    };
    // Finite values outside 0..1 and ±inf are clamped. A leading space or trailing junk still
    // yields the numeric prefix. Overflow (1e999), underflow (1e-400), NaN, non-numbers and the
    // empty text all take drive's default of 0.4.
    const Case cases[] = {
        { "1.7", 1.0f },
        { "-0.2", 0.0f },
        { "0.25", 0.25f },
        { "0.25junk", 0.25f },
        { " 0.5", 0.5f },
        { "inf", 1.0f },
        { "-inf", 0.0f },
        { "1e999", 0.4f },
        { "nan", 0.4f },
        { "NaN", 0.4f },
        { "abc", 0.4f },
        { "", 0.4f },
        { "1e-400", 0.4f },
    };
    for (const auto& c : cases)
    {
        KRVNProcessor p;
        // The live drive is set to 0.9 so that a fallback to the live value, rather than the
        // default, would show.
        set (p, "drive", 0.9f);
        restore (p, wrap (document (juce::String ("<COMPARE active=\"A\"><OTHER preset=\"user:x\"><P id=\"drive\" v=\"")
                                    + c.v + "\"/></OTHER></COMPARE>")));
        // The parked slot always gets one value for each of the ten parameters.
        ASSERT_EQ (p.otherSlot.values.size(), 10u);
        EXPECT_EQ (p.otherSlot.values[0], c.expected) << "v=\"" << c.v << "\"";
    }

    // A parameter without a "P" child gets its default, not its current value.
    KRVNProcessor p;
    set (p, "tone", 0.9f);
    // The document has no preset and no active attribute, so the label comes back empty.
    restore (p, wrap (document (R"(<COMPARE><OTHER><P id="drive" v="0.5"/><P id="drive" v="0.7"/></OTHER></COMPARE>)")));
    auto expected = defaults (p);
    expected[0] = 0.5f; // the first child with the id counts
    EXPECT_EQ (p.otherSlot.values, expected);
    EXPECT_EQ (p.otherSlot.label, "");
}

TEST (State, LiveValuesAreClampedAndFallBackToDefaults)
{
    struct Case
    {
        const char* id;
        const char* value;
        const char* expectedId;
        float expected;
    };
    // PARAM values are in each parameter's own units while get returns the normalised value. For
    // input, 6 dB becomes (6 + 24) / 48 = 0.625. For type, step 1 of three becomes 0.5, and 1.4
    // goes to the nearest step, also 0.5.
    const Case cases[] = {
        { "drive", "0.7", "drive", 0.7f },
        { "drive", "nan", "drive", 0.4f },
        { "drive", "abc", "drive", 0.4f },
        { "drive", "7", "drive", 1.0f },
        { "input", "inf", "input", 1.0f },   // clamped to +24 dB
        { "input", "1e999", "input", 0.5f }, // more than a number can hold: missing
        { "input", "-inf", "input", 0.0f },  // -24 dB
        { "input", "6", "input", 0.625f },
        { "type", "7", "type", 1.0f }, // BOOST
        { "type", "1", "type", 0.5f },
        { "cab", "0.8", "cab", 1.0f }, // a switch takes the state the value stands for
        { "type", "1.4", "type", 0.5f },
        { "unknown", "1", "drive", 0.4f }, // a parameter without "PARAM" gets its default
    };
    for (const auto& c : cases)
    {
        KRVNProcessor p;
        // Every parameter starts at 0.9, so a parameter without a PARAM visibly takes its default
        // instead of keeping that value.
        for (auto* parameter : p.getParameters())
            parameter->setValueNotifyingHost (0.9f);
        restore (p, wrap (document (juce::String ("<PARAM id=\"") + c.id + "\" value=\"" + c.value + "\"/>")));
        EXPECT_EQ (get (p, c.expectedId), c.expected) << c.id << "=" << c.value;
        // Every parameter must stay finite after each restore, not only the one under test.
        for (auto* parameter : p.getParameters())
            EXPECT_TRUE (std::isfinite (parameter->getValue()));
    }
}

TEST (State, RejectedDataChangesNothing)
{
    KRVNProcessor p;
    makeBusy (p);
    // Every case below must leave this string unchanged, down to history sizes and the preset
    // name.
    const auto before = fingerprint (p);
    const auto valid = save (p);
    const auto validText = unwrap (valid);

    std::vector<std::pair<juce::String, juce::MemoryBlock>> cases;
    cases.push_back ({ "another plug-in", wrap (validText.replace ("KirvaneEffect", "OtherEffect")) });
    // The raw XML without the 8-byte header.
    cases.push_back ({ "plain XML, not wrapped", juce::MemoryBlock (validText.toRawUTF8(), validText.getNumBytesAsUTF8()) });
    cases.push_back ({ "empty", {} });
    cases.push_back ({ "header only", juce::MemoryBlock (valid.getData(), 8) });

    auto lengthField = valid;
    // The byte count is the second 32-bit word, stored little-endian; here it claims the whole
    // block's size, which is more than the text that follows.
    static_cast<juce::uint32*> (lengthField.getData())[1] = juce::ByteOrder::swapIfBigEndian ((juce::uint32) valid.getSize());
    cases.push_back ({ "length beyond the data", lengthField });
    static_cast<juce::uint32*> (lengthField.getData())[1] = 0xffffffffu;
    cases.push_back ({ "length of 4 GB", lengthField });

    cases.push_back ({ "deep nesting", wrap (document (juce::String::repeatedString ("<a>", 200000))) });
    // Each PARAM is 31 bytes, so 40000 of them come to 1,240,000 bytes.
    cases.push_back ({ "over a megabyte",
                       wrap (document (juce::String::repeatedString ("<PARAM id=\"drive\" value=\"0.1\"/>", 40000))) });

    // The entity expands to itself twice, so the document contains a DOCTYPE and an unbounded
    // expansion.
    cases.push_back ({ "entity bomb",
                       wrap ("<?xml version=\"1.0\"?><!DOCTYPE KirvaneEffect [<!ENTITY a \"&a;&a;\">]>"
                             "<KirvaneEffect><PARAM id=\"drive\" value=\"&a;\"/></KirvaneEffect>") });
    cases.push_back ({ "comment", wrap (document ("<!-- x --><PARAM id=\"drive\" value=\"0.1\"/>")) });
    cases.push_back ({ "text content", wrap (document ("hello<PARAM id=\"drive\" value=\"0.1\"/>")) });
    cases.push_back ({ "mismatched end tag", wrap (document ("<COMPARE></OTHER>")) });
    cases.push_back ({ "unknown reference", wrap (document ("<PARAM id=\"drive\" value=\"&bogus;\"/>")) });
    cases.push_back ({ "NUL reference", wrap (document ("<PARAM id=\"drive\" value=\"&#0;\"/>")) });
    cases.push_back ({ "huge reference", wrap (document ("<PARAM id=\"drive\" value=\"&#99999999999;\"/>")) });
    cases.push_back ({ "unquoted attribute", wrap (document ("<PARAM id=drive value=\"0.1\"/>")) });

    auto badUtf8 = wrap (document ("<PARAM id=\"drive\" value=\"0.1\"/>"));
    // Byte 40 is text offset 32, inside the encoding value of the XML declaration, and 0xff can
    // never appear in UTF-8.
    static_cast<char*> (badUtf8.getData())[40] = (char) 0xff;
    cases.push_back ({ "invalid UTF-8", badUtf8 });

    for (const auto& [name, data] : cases)
    {
        // All cases run against the same busy processor, so any partial apply would carry over
        // into the next comparison.
        p.setStateInformation (data.getData(), (int) data.getSize());
        EXPECT_EQ (fingerprint (p), before) << name;
    }

    p.setStateInformation (nullptr, 100);
    p.setStateInformation (valid.getData(), -5);
    EXPECT_EQ (fingerprint (p), before) << "null data or a negative size";

    // Every truncation of a real state is refused as a whole.
    for (size_t n = 0; n + 1 < valid.getSize(); ++n)
    {
        p.setStateInformation (valid.getData(), (int) n);
        ASSERT_EQ (fingerprint (p), before) << "truncated to " << n << " bytes";
    }
}

TEST (State, OnlyWhatThisVersionUnderstandsIsKept)
{
    // A newer or foreign document: unknown parts, duplicates and wrong types.
    KRVNProcessor p;
    // The first PARAM for drive, the first COMPARE and the first MIDI_MAPPINGS win. Within that
    // first MIDI_MAPPINGS, a cc of "12abc" reads as 12 and the NOTE child is taken as a mapping
    // too. The unknown FUTURE element, the PARAM for "new", and the extra and version attributes
    // are dropped.
    restore (p, wrap (document (R"(<PARAM id="drive" value="0.3" extra="x"/><PARAM id="drive" value="0.9"/>)"
                                R"(<FUTURE depth="1"><DEEPER/></FUTURE><PARAM id="new" value="5"/>)"
                                R"(<MIDI_MAPPINGS note="x"><MAP cc="12abc" ch="2" param="tone" extra="y"/><NOTE cc="3" ch="4" param="mix"/></MIDI_MAPPINGS>)"
                                R"(<COMPARE active="B"><OTHER preset="user:&lt;A&gt; &amp; &quot;B&quot;"/></COMPARE>)"
                                R"(<COMPARE active="A"/><MIDI_MAPPINGS><MAP cc="1" ch="1" param="drive"/></MIDI_MAPPINGS>)",
                                R"( program="0" version="9")")));
    EXPECT_FLOAT_EQ (get (p, "drive"), 0.3f) << "the first PARAM for an id counts";
    EXPECT_EQ (p.compareSlot, 1) << "the first COMPARE counts";
    // The escaped preset text is unescaped into the label.
    EXPECT_EQ (p.otherSlot.label, "user:<A> & \"B\"");

    const std::vector<MidiLearnManager::Mapping> expected { { 12, 2, "tone" }, { 3, 4, "mix" } };
    EXPECT_EQ (p.midiLearn.getMappings(), expected);

    const auto xml = juce::parseXML (unwrap (save (p)));
    ASSERT_NE (xml, nullptr);
    int params = 0, mappings = 0, compares = 0, others = 0;
    // The restored document is saved again and its top-level children are counted to show what the
    // next save carries.
    for (auto* child : xml->getChildIterator())
    {
        if (child->hasTagName ("PARAM"))
            ++params;
        else if (child->hasTagName ("MIDI_MAPPINGS"))
            ++mappings;
        else if (child->hasTagName ("COMPARE"))
            ++compares;
        else
            ++others;
    }
    EXPECT_EQ (params, 10);
    EXPECT_EQ (mappings, 1);
    EXPECT_EQ (compares, 1) << "a second COMPARE must not linger in the live tree and shadow the next save";
    EXPECT_EQ (others, 0);
    EXPECT_EQ (xml->getNumAttributes(), 1) << "only program";
    EXPECT_FALSE (xml->getChildByName ("MIDI_MAPPINGS")->getChildElement (0)->hasAttribute ("extra"));
}

// Whatever a restore accepts, the next save must restore again, even when the
// accepted document was as large as the reader allows.
TEST (State, WhatARestoreKeepsSavesIntoAStateThatRestores)
{
    const auto longId = juce::String::repeatedString ("x", 300);
    // There are 4002 entries in all. The last 1024 are 1022 empty a elements, the long id and
    // drive. The long id exceeds the bound and is dropped, which leaves 1023, with the empty
    // elements read as {-1, -1, ""}.
    const auto maps = juce::String::repeatedString ("<a/>", 4000) + "<MAP cc=\"1\" ch=\"1\" param=\"" + longId + "\"/>"
                      + "<MAP cc=\"2\" ch=\"1\" param=\"drive\"/>";
    // A 2000-character preset is not kept, so the label comes back empty.
    const auto label = juce::String::repeatedString ("n", 2000);
    KRVNProcessor p;
    restore (p, wrap (document ("<MIDI_MAPPINGS>" + maps + "</MIDI_MAPPINGS><COMPARE><OTHER preset=\"" + label + "\"/></COMPARE>")));

    const auto mappings = p.midiLearn.getMappings();
    ASSERT_EQ (mappings.size(), 1023u) << "the last 1024 entries, less the one with a 300-character identifier";
    EXPECT_EQ (mappings.back(), (MidiLearnManager::Mapping { 2, 1, "drive" }));
    EXPECT_EQ (mappings.front(), (MidiLearnManager::Mapping { -1, -1, "" }));
    EXPECT_EQ (p.otherSlot.label, "");
    ASSERT_EQ (p.otherSlot.values.size(), 10u);

    const auto state = save (p);
    KRVNProcessor again;
    restore (again, state);
    EXPECT_EQ (again.midiLearn.getMappings(), mappings);
    // The second save must match the first byte for byte.
    EXPECT_EQ (save (again), state);
}

// A full list of mappings whose identifiers are beyond ASCII: accepted as UTF-8, it would
// save several times larger (each such character becomes a numeric reference) and the
// next restore would refuse it. What is kept must save into a state that restores again.
TEST (State, FullListOfNonAsciiMappingsSavesIntoAStateThatRestores)
{
    juce::MemoryOutputStream maps;
    for (int i = 0; i < 1024; ++i)
        maps << "<MAP cc=\"" << i % 128 << "\" ch=\"" << 1 + i / 128 << "\" param=\"" << repeated (0x7ff, 256) << "\"/>";
    maps << "<MAP cc=\"7\" ch=\"2\" param=\"mix\"/>";
    const auto accepted = wrap (document ("<MIDI_MAPPINGS>" + maps.toUTF8() + "</MIDI_MAPPINGS>"));
    ASSERT_GT (accepted.getSize(), 500000u);

    KRVNProcessor p;
    restore (p, accepted);
    // The last 1024 entries are 1023 long ids and the mix mapping. Each long id is over the byte
    // bound as written, so only mix remains.
    EXPECT_EQ (p.midiLearn.getMappings(), (std::vector<MidiLearnManager::Mapping> { { 7, 2, "mix" } }));

    const auto state = save (p);
    KRVNProcessor again;
    restore (again, state);
    EXPECT_EQ (again.midiLearn.getMappings(), p.midiLearn.getMappings());
    EXPECT_EQ (save (again), state);
}

// An identifier is bounded by the bytes it takes in the saved state, not by its length.
TEST (State, MappingIdentifiersAreBoundedAsWritten)
{
    struct Case
    {
        juce::String id;
        bool kept;
    };
    // An identifier is kept only if its written form takes at most 256 bytes. For example, 51
    // ampersands are written as 51 × 5 = 255 bytes and kept, while 52 need 260 and are dropped.
    const Case cases[] = {
        { repeated ('x', 256), true },
        { repeated ('x', 257), false },
        { repeated (0x7ff, 36), true },  // "&#2047;" each: 252 bytes
        { repeated (0x7ff, 37), false }, // 259 bytes
        { repeated ('&', 51), true },    // "&amp;" each: 255 bytes
        { repeated ('&', 52), false },
    };

    for (const auto& c : cases)
    {
        KRVNProcessor p;
        restore (p, wrap (document ("<MIDI_MAPPINGS><MAP cc=\"1\" ch=\"1\" param=\"" + attribute (c.id) + "\"/></MIDI_MAPPINGS>")));
        EXPECT_EQ (p.midiLearn.getMappings().size(), c.kept ? 1u : 0u) << c.id.length() << " characters";
    }
}

// Type, cab and bypass hold only their steps: a value between them restores as the
// nearest step, live or parked, and saves as that step.
TEST (State, SteppedValuesRestoreToTheirSteps)
{
    struct Case
    {
        const char* id;
        const char* value;
        float normalised;
    };
    // Values round to the nearest step, and ties go up: type "0.6" is step 1 and normalises to
    // 0.5, while cab "0.5" becomes 1.
    const Case cases[] = {
        { "type", "0.1", 0.0f },
        { "type", "0.6", 0.5f },
        { "type", "1.5", 1.0f },
        { "type", "2.4", 1.0f },
        { "cab", "0.4", 0.0f },
        { "cab", "0.5", 1.0f },
        { "bypass", "0.4", 0.0f },
        { "bypass", "0.9", 1.0f },
    };

    for (const auto& c : cases)
    {
        KRVNProcessor p;
        restore (p, wrap (document (juce::String ("<PARAM id=\"") + c.id + "\" value=\"" + c.value + "\"/><COMPARE active=\"A\"><OTHER>"
                                    + "<P id=\"" + c.id + "\" v=\"" + juce::String (std::atof (c.value) / (juce::String (c.id) == "type" ? 2.0 : 1.0)) + "\"/>"
                                    + "</OTHER></COMPARE>")));
        const int index = p.apvts.getParameter (c.id)->getParameterIndex();
        EXPECT_EQ (get (p, c.id), c.normalised) << c.id << " " << c.value;
        EXPECT_EQ (p.otherSlot.values[(size_t) index], c.normalised) << c.id << " " << c.value << " parked";

        const auto state = save (p);
        KRVNProcessor again;
        restore (again, state);
        EXPECT_EQ (save (again), state) << c.id << " " << c.value;
    }
}

TEST (State, OlderDocumentTakesDefaults)
{
    KRVNProcessor p;
    makeBusy (p);
    // The document holds only body, with no mappings, no COMPARE and no program attribute, so
    // everything makeBusy set, apart from body, must go back to its default.
    restore (p, wrap (document (R"(<PARAM id="body" value="0.2"/>)")));
    auto expected = defaults (p);
    expected[2] = 0.2f;
    EXPECT_EQ (values (p), expected);
    EXPECT_TRUE (p.midiLearn.getMappings().empty());
    EXPECT_EQ (p.compareSlot, 0);
    EXPECT_TRUE (p.otherSlot.values.empty());
    EXPECT_EQ (p.currentProgram, 0);
}

TEST (State, RestoreRecordsNoUndoStep)
{
    KRVNProcessor source;
    set (source, "drive", 0.1f);
    const auto state = save (source);

    KRVNProcessor p;
    int gestures = 0;
    // Counts only gesture begins, since a restore that set values through gestures would record an
    // undo step.
    struct Counter : juce::AudioProcessorListener
    {
        int& n;
        explicit Counter (int& c) : n (c) {}
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++n; }
    } counter (gestures);
    p.addListener (&counter);
    restore (p, state);
    p.removeListener (&counter);

    EXPECT_EQ (gestures, 0);
    EXPECT_FLOAT_EQ (get (p, "drive"), 0.1f);
    EXPECT_LT (p.undoHistory.findUndoTarget(), 0);
}

// Random settings, mappings (some only a restored state can hold) and slots, or a random
// document as only a restore can make it: what is saved comes back exactly, in a fresh
// processor and in a used one, and saves again byte for byte.
TEST (State, RoundTripProperty)
{
    const juce::String names[] = { "Warm", "A & B", "<tag>", "quote \"q\" 'a'", juce::CharPointer_UTF8 ("Gr\xc3\xbc\xc3\x9f\xe2\x82\xac"), "" };
    const auto ids = juce::StringArray ({ "drive", "tone", "body", "clean", "type", "cab", "mix", "input", "output", "bypass" });

    // 150 fixed seeds make every failure reproducible from the seed in the message.
    for (int seed = 1; seed <= 150; ++seed)
    {
        juce::Random random (seed);
        auto randomise = [&] (KRVNProcessor& p) {
            // Switches hold 0 or 1; a fraction in between is saved as the state it stands for.
            for (auto* parameter : p.getParameters())
                parameter->setValueNotifyingHost (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr || random.nextInt (5) == 0
                                                      ? (float) random.nextInt (2)
                                                      : random.nextFloat());
            p.setUserPresetName (names[random.nextInt (6)]);
            p.currentProgram = random.nextInt (p.getNumPrograms());
        };

        KRVNProcessor source;
        // One seed in four starts from a random document instead of settings made through the API.
        if (random.nextInt (4) == 0)
        {
            restore (source, wrap (document (randomDocument (random, ids))));
        }
        else
        {
            if (random.nextBool())
            {
                juce::String maps;
                for (int i = random.nextInt (5); --i >= 0;)
                    maps << "<MAP cc=\"" << (random.nextInt (300) - 50) << "\" ch=\"" << (random.nextInt (20) - 2)
                         << "\" param=\"" << (random.nextBool() ? ids[random.nextInt (10)] : juce::String ("gone")) << "\"/>";
                restore (source, wrap (document ("<MIDI_MAPPINGS>" + maps + "</MIDI_MAPPINGS>")));
            }
            for (int i = random.nextInt (4); --i >= 0;)
                learn (source, 1 + random.nextInt (16), random.nextInt (128), ids[random.nextInt (10)]);

            randomise (source);
            if (random.nextBool())
            {
                source.selectCompareSlot (1);
                randomise (source);
                if (random.nextBool())
                    source.selectCompareSlot (0);
                if (random.nextBool())
                    source.copyAToB();
            }
        }

        const auto state = save (source);
        KRVNProcessor fresh, used;
        makeBusy (used);
        // Each stepped parameter in the used processor is set to the step opposite the source's,
        // so the restore must write it. For type at 0.5, round gives 1 and the used value is 0.
        for (const char* id : { "type", "cab", "bypass" }) // away from what the state holds
            set (used, id, 1.0f - std::round (get (source, id)));
        for (auto* target : { &fresh, &used })
        {
            restore (*target, state);
            ASSERT_EQ (values (*target), values (source)) << "seed " << seed;
            ASSERT_EQ (target->currentProgram, source.currentProgram) << "seed " << seed;
            ASSERT_EQ (target->midiLearn.getMappings(), source.midiLearn.getMappings()) << "seed " << seed;
            ASSERT_EQ (target->compareSlot, source.compareSlot) << "seed " << seed;
            ASSERT_EQ (target->otherSlot, source.otherSlot) << "seed " << seed;
            ASSERT_TRUE (historiesEmpty (*target)) << "seed " << seed;
            // The target's own save must reproduce the source's block byte for byte.
            ASSERT_EQ (save (*target), state) << "seed " << seed;
        }
    }
}

// Off the message thread a restore leaves the stacks to the message thread, which must
// behave as if they were emptied at once.
TEST (State, RestoreOnAnotherThreadEmptiesTheHistories)
{
    KRVNProcessor p;
    makeBusy (p);
    set (p, "drive", 0.2f);
    // An extra step makes sure there is something to undo before the restore, as the ASSERT below
    // checks.
    p.undoHistory.pushUndoStep();
    set (p, "drive", 0.3f);
    ASSERT_GE (p.undoHistory.findUndoTarget(), 0);

    KRVNProcessor source;
    set (source, "drive", 0.6f);
    const auto state = save (source);
    // The restore runs on a separate std::thread, as a host might call it.
    std::thread host ([&] { restore (p, state); });
    host.join();

    EXPECT_FLOAT_EQ (get (p, "drive"), 0.6f);
    EXPECT_LT (p.undoHistory.findUndoTarget(), 0);
    // An undo followed by a redo must leave the restored value in place, as if the stacks had been
    // emptied at once.
    p.undoHistory.undo();
    p.undoHistory.redo();
    EXPECT_FLOAT_EQ (get (p, "drive"), 0.6f);
    EXPECT_TRUE (historiesEmpty (p));
    p.selectCompareSlot (1 - p.compareSlot);
    EXPECT_TRUE (historiesEmpty (p)) << "the parked slot's history is empty too";
}
