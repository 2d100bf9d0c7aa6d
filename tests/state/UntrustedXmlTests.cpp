/*
 * Tests for parseUntrustedXml, which parses a byte range under XmlLimits and returns a tree, or
 * null to refuse the text. The default policy accepts one root made of elements, attributes and
 * whitespace, plus an XML declaration. It requires valid UTF-8, known entities and numeric
 * references within bounds. The limits cap total bytes, nesting depth and the number of names.
 * allowCommentsAndText also admits comments, text, CDATA and processing instructions before the
 * root, but never a DOCTYPE. Both policies are checked on the same texts, and the round trip of
 * JUCE's own writer is checked as well.
 */
#include <gtest/gtest.h>

#include "processor/UntrustedXml.h"

#include <cmath>
#include <limits>

namespace
{
bool accepted (const std::string& text, krvn::XmlLimits limits = {})
{
    // The size is passed explicitly, so embedded NUL bytes stay inside the parsed range.
    return krvn::parseUntrustedXml (text.data(), text.size(), limits) != nullptr;
}
} // namespace

TEST (UntrustedXml, AcceptsPlainMarkupOnly)
{
    struct Case
    {
        const char* text;
        bool ok;
    };
    // Whitespace between elements and both quote styles are accepted. Text, comments, CDATA,
    // processing instructions and DOCTYPE are refused, and so are malformed attributes, unknown or
    // out-of-range references, and bad UTF-8 of every kind shown. A non-ASCII element name is
    // refused as well.
    const Case cases[] = {
        { "<a/>", true },
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a x=\"1\" y='2'>\r\n\t<b/> <c z=\"&lt;&gt;&amp;&quot;&apos;&#10;&#x20AC;\"></c></a>\n", true },
        { "<a.b-c_d:e/>", true },
        { "<a x=\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb8\"/>", true },
        { "", false },
        { "   ", false },
        { "<a>", false },
        { "<a></b>", false },
        { "</a>", false },
        { "<a/><b/>", false },
        { "<a/>junk", false },
        { "<a>text</a>", false },
        { "<a><!-- note --></a>", false },
        { "<a><![CDATA[x]]></a>", false },
        { "<a><?pi x?></a>", false },
        { "<!DOCTYPE a><a/>", false },
        { "< a/>", false },
        { "<a x=1/>", false },
        { "<a x=\"1\"y=\"2\"/>", false },
        { "<a x=\"<\"/>", false },
        { "<a x=\"&unknown;\"/>", false },
        { "<a x=\"&amp\"/>", false },
        { "<a x=\"&#0;\"/>", false },
        { "<a x=\"&#xD800;\"/>", false },
        { "<a x=\"&#x110000;\"/>", false },
        { "<a x=\"&#12345678;\"/>", false },
        { "<a x=\"unterminated/>", false },
        { "<a\x0b x=\"1\"/>", false },
        { "<a x=\"\xff\"/>", false },
        { "<a x=\"\xc0\xaf\"/>", false },     // overlong
        { "<a x=\"\xed\xa0\x80\"/>", false }, // surrogate
        { "<a x=\"\xe2\x82\"/>", false },     // cut short
        { "<\xc3\xa9/>", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (accepted (c.text), c.ok) << c.text;

    // The explicit length of 10 keeps the NUL byte inside the text.
    EXPECT_FALSE (accepted (std::string ("<a x=\"\0\"/>", 10))) << "NUL";
}

TEST (UntrustedXml, DepthSizeAndNameLimits)
{
    auto nested = [] (int depth) {
        std::string s;
        for (int i = 0; i < depth; ++i)
            s += "<e>";
        for (int i = 0; i < depth; ++i)
            s += "</e>";
        return s;
    };
    // The default depth limit admits 16 nested elements and refuses 17.
    EXPECT_TRUE (accepted (nested (16)));
    EXPECT_FALSE (accepted (nested (17)));
    EXPECT_FALSE (accepted (nested (300000))) << "refused without recursing";

    const std::string doc = "<a x=\"0123456789\"/>";
    // The fields are, in order, the byte limit, the depth limit and the name limit. Here the byte
    // limit is exactly the document's size and the name limit is 2.
    EXPECT_TRUE (accepted (doc, { doc.size(), 16, 2 }));
    EXPECT_FALSE (accepted (doc, { doc.size() - 1, 16, 2 }));
    EXPECT_FALSE (accepted (doc, { doc.size(), 16, 1 })) << "two names: the element's and the attribute's";

    std::string manyNames = "<a";
    for (int i = 0; i < 9000; ++i)
        manyNames += " n" + std::to_string (i) + "=\"\"";
    // 9000 attribute names exceed the default name limit.
    EXPECT_FALSE (accepted (manyNames + "/>"));

    const auto xml = krvn::parseUntrustedXml (doc.data(), doc.size());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("x"), "0123456789");
}

// The same text under our own documents' policy and under a hand-edited file's.
TEST (UntrustedXml, CommentsAndTextOnlyWhereAllowed)
{
    krvn::XmlLimits handEdited;
    handEdited.allowCommentsAndText = true;

    struct Case
    {
        const char* text;
        bool strict;
        bool edited;
    };
    // A hex reference is read with up to 8 digits and a decimal one with up to 12. One digit more
    // is refused under both policies.
    const Case cases[] = {
        { "<a/>", true, true },
        { "<a x=\"&#1;&#9;&#X41;&#x00000041;&#000000000065;\"/>", true, true }, // what JUCE writes and reads
        { "<a x=\"&#x000000041;\"/>", false, false },                           // more digits than JUCE reads
        { "<a x=\"&#0000000000065;\"/>", false, false },
        { "<a x=\"&#xFDD1;\"/>", false, false }, // what stands in for &#1; on the way through
        { "<a x=\"\xef\xb7\x91\"/>", false, false },
        { "<a><![CDATA[\xef\xb7\x91]]></a>", false, false },
        { "<!-- c --><a/>", false, true },
        { "<?xml version=\"1.0\"?>\n<!-- c -->\n<?app x?><a/>", false, true },
        { "<?xml version=\"1.0\"?><?xml version=\"1.0\"?><a/>", false, true },
        { "<a/>\n<!-- c -->\n", false, true },
        { "<a>text &amp; more &#x41; ]]> > <!-- <b/> --><![CDATA[<b>&bogus;]]>\n<c/>tail</a>", false, true },
        { "<a><!-- a -- b ---></a>", false, true },
        { "<a><!-- </a> --></a>", false, true },
        { "<a>&lt;b/&gt;</a>", false, true },
        { "<a/><?app?>", false, false },
        { "<a><?app?>text</a>", false, false }, // JUCE's parser would never return
        { "<a>\n  <?app?>\n</a>", false, false },
        { "<!DOCTYPE a><a/>", false, false },
        { "<!-- c --><!DOCTYPE a [<!ENTITY e \"&e;&e;\">]><a/>", false, false },
        { "<a><!DOCTYPE b></a>", false, false },
        { "<a><!-- unterminated </a>", false, false },
        { "<a><![CDATA[ unterminated </a>", false, false },
        { "<!-- unterminated <a/>", false, false },
        { "<a>&bogus;</a>", false, false },
        { "<a>&#0;</a>", false, false },
        { "<a>&amp</a>", false, false },
        { "<a>text", false, false },
        { "<a>text</b>", false, false },
        { "<a x=\"<!-- c -->\"/>", false, false },
        { "<a <!-- c --> x=\"1\"/>", false, false },
        { "text<a/>", false, false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (accepted (c.text), c.strict) << c.text;
        EXPECT_EQ (accepted (c.text, handEdited), c.edited) << c.text;
    }

    // The tree holds the elements JUCE's own reader would give: none from inside a comment
    // or CDATA section, and the text around a comment in one piece.
    const std::string text = "<!-- <x/> --><a>one<!-- <b/> --><c/><![CDATA[<d/>]]>two</a>";
    const auto xml = krvn::parseUntrustedXml (text.data(), text.size(), handEdited);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("a"));
    juce::StringArray children;
    for (auto* child : xml->getChildIterator())
        children.add (child->isTextElement() ? "text:" + child->getText() : child->getTagName());
    EXPECT_EQ (children.joinIntoString ("|"), "text:one|c|text:<d/>|text:two");

    // The nesting and name limits hold for either policy.
    std::string deep;
    for (int i = 0; i < 17; ++i)
        deep += "<e>";
    for (int i = 0; i < 17; ++i)
        deep += "</e>";
    EXPECT_FALSE (accepted (deep, handEdited));
    // The fourth field turns on allowCommentsAndText, yet a name limit of 1 still refuses an
    // element that has an attribute.
    EXPECT_FALSE (accepted ("<a x=\"1\"/>", { 64, 16, 1, true }));
}

// JUCE writes control characters as references that XML 1.0 has no place for; what it
// writes must read back as it was.
TEST (UntrustedXml, ControlCharactersReadBackAsWritten)
{
    juce::String value ("user:");
    for (juce::juce_wchar c = 1; c < 32; ++c)
        value += juce::String::charToString (c);
    value += juce::String::fromUTF8 ("\xef\xb7\x8f \xef\xb7\xb0"); // U+FDCF and U+FDF0, beside the stand-ins

    juce::XmlElement element ("a");
    element.setAttribute ("x", value);
    // toString uses JUCE's own writer, so the references it emits for the control characters are
    // what the parser must map back.
    const auto text = element.toString();
    const auto xml = krvn::parseUntrustedXml (text.toRawUTF8(), text.getNumBytesAsUTF8());
    ASSERT_NE (xml, nullptr) << text;
    // Equality means all 31 control characters and both neighbouring characters survived the round
    // trip.
    EXPECT_EQ (xml->getStringAttribute ("x"), value);
}
