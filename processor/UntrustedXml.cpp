#include "processor/UntrustedXml.h"

#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace krvn
{
namespace
{
// What JUCE's own reader took and expat alone would not, put in the form XML has for
// it before expat reads the text, so that every file and state that loaded before still
// does. Lexical only; expat judges the structure.
// - JUCE writes a control character as a numeric reference ("&#1;"), which XML 1.0 has
//   no place for. Each becomes one of the 32 noncharacters U+FDD0 + code, which XML
//   allows in text and values, and the tree gets the control character back. A text
//   holding one of those noncharacters itself is refused, so the two cannot be confused.
// - "&#X41;" as "&#x41;"; a reference with more digits than JUCE reads is refused.
// - Comments may hold "--"; each is emptied.
// - A processing instruction other than the declaration at the start is named "_": it
//   may be a second declaration, which XML only allows first.
// - "]]>" outside CDATA sections as "]]&gt;".
constexpr uint32_t standInBase = 0xfdd0;
constexpr unsigned char standInLead1 = 0xef, standInLead2 = 0xb7; // UTF-8 of U+FDD0..U+FDEF: EF B7 90..AF

bool isStandIn (uint32_t code) { return code >= standInBase && code < standInBase + 32; }

bool isControlJuceWrites (uint32_t code) { return code >= 1 && code < 32 && code != 9 && code != 10 && code != 13; }

bool standInAt (std::string_view s, size_t i)
{
    return i + 2 < s.size() && (unsigned char) s[i] == standInLead1 && (unsigned char) s[i + 1] == standInLead2
           && (unsigned char) s[i + 2] >= 0x90 && (unsigned char) s[i + 2] <= 0xaf;
}

class JuceCompatibleText
{
public:
    explicit JuceCompatibleText (std::string_view textIn) : text (textIn) {}

    bool run (std::string& outIn)
    {
        auto& out = outIn;
        out.clear();
        out.reserve (text.size());
        for (size_t i = 0; i < text.size(); ++i)
            if (standInAt (text, i))
                return false;

        while (pos < text.size())
        {
            // Unterminated constructs stay as they are: expat refuses them.
            if (startsWith ("<!--"))
                past ("-->", 4, "<!---->", out);
            else if (startsWith ("<![CDATA["))
                past ("]]>", 9, nullptr, out);
            else if (startsWith ("<?"))
                past ("?>", 2, pos == 0 && startsWith ("<?xml") ? nullptr : "<?_?>", out);
            else if (startsWith ("]]>"))
            {
                out += "]]&gt;";
                pos += 3;
            }
            else if (startsWith ("&#"))
            {
                if (! reference (out))
                    return false;
            }
            else
            {
                out += text[pos++];
            }
        }
        return true;
    }

private:
    bool startsWith (std::string_view s) const { return text.substr (pos, s.size()) == s; }

    // An opener and everything up to and past its terminator, which is looked for only
    // after the opener, as JUCE's reader looks: written as the replacement, or as it is.
    void past (std::string_view terminator, size_t openerLength, const char* replacement, std::string& out)
    {
        const auto found = text.find (terminator, pos + openerLength);
        const auto end = found == std::string_view::npos ? text.size() : found + terminator.size();
        if (replacement != nullptr && found != std::string_view::npos)
            out += replacement;
        else
            out.append (text.substr (pos, end - pos));
        pos = end;
    }

    bool reference (std::string& out)
    {
        pos += 2;
        const bool hex = pos < text.size() && (text[pos] == 'x' || text[pos] == 'X');
        if (hex)
            ++pos;

        uint32_t code = 0;
        int digits = 0;
        const auto start = pos;
        for (; pos < text.size(); ++pos)
        {
            const char c = text[pos];
            int d = -1;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            if (d < 0)
                break;
            if (++digits > (hex ? 8 : 12)) // JUCE stops reading there, short of the ';'
                return false;
            code = std::min<uint32_t> (0x110000, code * (hex ? 16u : 10u) + (uint32_t) d);
        }

        if (isStandIn (code))
            return false;
        if (pos < text.size() && text[pos] == ';' && isControlJuceWrites (code))
        {
            out += (char) standInLead1;
            out += (char) standInLead2;
            out += (char) (0x90 + code);
            ++pos;
            return true;
        }
        out += hex ? "&#x" : "&#";
        out.append (text.substr (start, pos - start));
        return true;
    }

    std::string_view text;
    size_t pos = 0;
};

juce::String fromParsedText (std::string_view s)
{
    std::string plain;
    for (size_t i = 0; i < s.size();)
    {
        if (standInAt (s, i))
        {
            if (plain.empty())
                plain.assign (s.substr (0, i));
            plain += (char) ((unsigned char) s[i + 2] - 0x90);
            i += 3;
            continue;
        }
        if (! plain.empty())
            plain += s[i];
        ++i;
    }
    if (plain.empty())
        return juce::String::fromUTF8 (s.data(), (int) s.size());
    return juce::String::fromUTF8 (plain.data(), (int) plain.size());
}

bool isSpace (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isWhitespaceOnly (std::string_view s)
{
    for (char c : s)
        if (! isSpace (c))
            return false;
    return true;
}

// The names JUCE's own reader takes; expat takes more (any letter of any script).
bool isPlainName (const char* name)
{
    for (auto* p = name; *p != 0; ++p)
    {
        const char c = *p;
        if (! ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
               || c == ':' || c == '.'))
            return false;
    }
    return *name != 0;
}

// Builds the element tree from expat's callbacks, as JUCE's reader would have built it:
// whitespace-only text dropped, comments skipped without splitting the text around them,
// each CDATA section a text element of its own. Children wait in a list until their
// parent closes, so adding each one costs the same however many siblings it has.
class TreeBuilder
{
public:
    TreeBuilder (XML_Parser parserIn, std::string_view inputIn, XmlLimits limitsIn)
        : parser (parserIn), input (inputIn), limits (limitsIn)
    {
        XML_SetUserData (parser, this);
        XML_SetElementHandler (parser, &TreeBuilder::startElement, &TreeBuilder::endElement);
        XML_SetCharacterDataHandler (parser, &TreeBuilder::characters);
        XML_SetCommentHandler (parser, &TreeBuilder::comment);
        XML_SetCdataSectionHandler (parser, &TreeBuilder::startCdata, &TreeBuilder::endCdata);
        XML_SetProcessingInstructionHandler (parser, &TreeBuilder::instruction);
        XML_SetStartDoctypeDeclHandler (parser, &TreeBuilder::doctype);
        XML_SetEntityDeclHandler (parser, &TreeBuilder::entity);
        XML_SetSkippedEntityHandler (parser, &TreeBuilder::skippedEntity);
        XML_SetParamEntityParsing (parser, XML_PARAM_ENTITY_PARSING_NEVER);
    }

    std::unique_ptr<juce::XmlElement> run()
    {
        const auto status = XML_Parse (parser, input.data(), (int) input.size(), XML_TRUE);
        if (status != XML_STATUS_OK || refused || ! open.empty())
            return {};
        return std::move (root);
    }

private:
    struct Open
    {
        std::unique_ptr<juce::XmlElement> element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    static TreeBuilder& self (void* userData) { return *static_cast<TreeBuilder*> (userData); }

    void refuse()
    {
        if (! refused)
            XML_StopParser (parser, XML_FALSE);
        refused = true;
    }

    bool countName (const char* name)
    {
        if (! isPlainName (name) || ++names > limits.maxNames)
        {
            refuse();
            return false;
        }
        return true;
    }

    // "<e/>" adds no level that can hold anything, so it may sit one below the limit.
    bool isEmptyElementTag() const
    {
        const auto at = XML_GetCurrentByteIndex (parser);
        const auto count = XML_GetCurrentByteCount (parser);
        return at >= 0 && count >= 2 && (size_t) (at + count) <= input.size() && input[(size_t) (at + count - 2)] == '/';
    }

    void flushText()
    {
        if (! isWhitespaceOnly (text))
            open.back().children.emplace_back (juce::XmlElement::createTextElement (fromParsedText (text)));
        text.clear();
    }

    static void XMLCALL startElement (void* userData, const XML_Char* name, const XML_Char** attributes)
    {
        auto& b = self (userData);
        if (b.refused)
            return;
        if ((int) b.open.size() + 1 > b.limits.maxDepth && ! b.isEmptyElementTag())
            return b.refuse();
        if (! b.countName (name))
            return;
        if (! b.open.empty())
            b.flushText();

        auto element = std::make_unique<juce::XmlElement> (juce::String::fromUTF8 (name));
        for (auto** a = attributes; *a != nullptr; a += 2)
        {
            if (! b.countName (a[0]))
                return;
            element->setAttribute (juce::Identifier (juce::String::fromUTF8 (a[0])), fromParsedText (a[1]));
        }
        b.open.push_back ({ std::move (element), {} });
    }

    static void XMLCALL endElement (void* userData, const XML_Char*)
    {
        auto& b = self (userData);
        if (b.refused)
            return;
        b.flushText();

        auto closed = std::move (b.open.back());
        b.open.pop_back();
        for (auto child = closed.children.rbegin(); child != closed.children.rend(); ++child)
            closed.element->prependChildElement (child->release());

        if (b.open.empty())
            b.root = std::move (closed.element);
        else
            b.open.back().children.push_back (std::move (closed.element));
    }

    static void XMLCALL characters (void* userData, const XML_Char* s, int length)
    {
        auto& b = self (userData);
        const std::string_view chunk (s, (size_t) length);
        if (b.refused || b.open.empty())
            return;
        if (b.inCdata)
            b.cdata.append (chunk);
        else if (b.limits.allowCommentsAndText || isWhitespaceOnly (chunk))
            b.text.append (chunk);
        else
            b.refuse();
    }

    static void XMLCALL comment (void* userData, const XML_Char*)
    {
        auto& b = self (userData);
        if (! b.limits.allowCommentsAndText)
            b.refuse();
    }

    static void XMLCALL startCdata (void* userData)
    {
        auto& b = self (userData);
        if (b.refused || ! b.limits.allowCommentsAndText)
            return b.refuse();
        b.flushText();
        b.inCdata = true;
    }

    static void XMLCALL endCdata (void* userData)
    {
        auto& b = self (userData);
        if (b.refused)
            return;
        b.open.back().children.emplace_back (juce::XmlElement::createTextElement (fromParsedText (b.cdata)));
        b.cdata.clear();
        b.inCdata = false;
    }

    // Only before the root, and only where comments and text are allowed.
    static void XMLCALL instruction (void* userData, const XML_Char*, const XML_Char*)
    {
        auto& b = self (userData);
        if (! b.limits.allowCommentsAndText || ! b.open.empty() || b.root != nullptr)
            b.refuse();
    }

    static void XMLCALL doctype (void* userData, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        self (userData).refuse();
    }

    static void XMLCALL entity (void* userData, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                const XML_Char*, const XML_Char*, const XML_Char*)
    {
        self (userData).refuse();
    }

    static void XMLCALL skippedEntity (void* userData, const XML_Char*, int) { self (userData).refuse(); }

    XML_Parser parser;
    std::string_view input;
    const XmlLimits limits;
    std::vector<Open> open;
    std::unique_ptr<juce::XmlElement> root;
    std::string text, cdata;
    bool inCdata = false, refused = false;
    int names = 0;
};
} // namespace

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const char* utf8, size_t numBytes, XmlLimits limits)
{
    if (utf8 == nullptr || numBytes == 0 || numBytes > limits.maxBytes
        || numBytes > (size_t) std::numeric_limits<int>::max())
        return {};

    std::string text;
    if (! JuceCompatibleText (std::string_view (utf8, numBytes)).run (text))
        return {};

    // UTF-8 whatever the declaration says, as the text was handed over.
    std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype (&XML_ParserFree)> parser (XML_ParserCreate ("UTF-8"),
                                                                                           &XML_ParserFree);
    if (parser == nullptr)
        return {};
    return TreeBuilder (parser.get(), text, limits).run();
}

std::unique_ptr<juce::XmlElement> xmlFromPluginBinary (const void* data, int sizeInBytes, XmlLimits limits)
{
    constexpr uint32_t magic = 0x21324356; // AudioProcessor's tag for wrapped XML
    constexpr int headerBytes = 8;

    if (data == nullptr || sizeInBytes <= headerBytes)
        return {};

    const auto* bytes = static_cast<const unsigned char*> (data);
    const auto readLE = [bytes] (int at) {
        return (uint32_t) bytes[at] | ((uint32_t) bytes[at + 1] << 8) | ((uint32_t) bytes[at + 2] << 16)
               | ((uint32_t) bytes[at + 3] << 24);
    };

    if (readLE (0) != magic)
        return {};

    // The length field must fit inside what the host handed over; trailing bytes (the
    // terminating NUL that the writer appends) are ignored.
    const uint32_t length = readLE (4);
    if (length == 0 || length > (uint32_t) (sizeInBytes - headerBytes) || length > limits.maxBytes)
        return {};

    return parseUntrustedXml (reinterpret_cast<const char*> (bytes + headerBytes), length, limits);
}
} // namespace krvn
