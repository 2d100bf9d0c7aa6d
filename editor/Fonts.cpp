/*
 * Builds typefaces from embedded font files that borrow the glyphs they lack from system
 * typefaces, and draws upper-cased text runs with optional shadows. CharacterMap reads the file's
 * cmap into code-point ranges. FallbackTypeface splits text into runs: covered characters,
 * whitespace and control characters go to the embedded face, and each other character goes to the
 * first system typeface that SystemFallbacks finds for it. Which face a glyph came from is packed
 * into its glyph number, so that outlines and edge tables are routed back to that face.
 * SystemFallbacks is shared per style and caches its answers under a lock.
 */
#include "Fonts.h"

#include "editor/EmbeddedResources.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

namespace vesk
{
namespace
{
// The characters a TrueType or OpenType file maps to a glyph, from its "cmap" table
// (the Unicode subtables of format 4 and 12), as sorted, disjoint ranges.
class CharacterMap
{
public:
    CharacterMap (const void* data, size_t size) : bytes (static_cast<const juce::uint8*> (data)), length (size)
    {
        // An offset of 0 means no cmap: findTable answers 0 when the tag is missing or its record
        // lies past the end.
        const auto table = findTable ("cmap");
        if (table == 0)
            return;

        const auto count = u16 (table + 2);
        size_t best = 0;
        int bestRank = 0;
        // Format 12 subtables for Unicode rank above format 4 ones, and any other format ranks 0;
        // only a strictly higher rank replaces the best, so the first record of the top rank is
        // the one read.
        for (size_t i = 0; i < count; ++i)
        {
            const auto record = table + 4 + i * 8;
            const auto platform = u16 (record), encoding = u16 (record + 2);
            const auto offset = table + u32 (record + 4);
            const auto format = u16 (offset);
            const int rank = (format == 12 && (platform == 0 || (platform == 3 && encoding == 10))) ? 2
                             : (format == 4 && (platform == 0 || (platform == 3 && encoding == 1))) ? 1
                                                                                                    : 0;
            if (rank > bestRank)
            {
                best = offset;
                bestRank = rank;
            }
        }

        if (bestRank == 2)
            readFormat12 (best);
        else if (bestRank == 1)
            readFormat4 (best);
    }

    bool covers (juce::juce_wchar c) const
    {
        // upper_bound finds the first range starting after c, so the one before it is the last
        // range starting at or below c. Example: with 65..90 and 97..122, c = 100 falls in
        // 97..122, while c = 95 fails because 95 > 90.
        const auto it = std::upper_bound (ranges.begin(), ranges.end(), (juce::uint32) c,
                                          [] (juce::uint32 v, const Range& r) { return v < r.first; });
        return it != ranges.begin() && (juce::uint32) c <= std::prev (it)->last;
    }

    bool empty() const { return ranges.empty(); }

private:
    struct Range
    {
        juce::uint32 first, last;
    };

    // Big-endian reads; a read that would pass the end of the data gives 0.
    juce::uint32 u16 (size_t at) const { return at + 2 <= length ? (juce::uint32) (bytes[at] << 8 | bytes[at + 1]) : 0; }
    juce::uint32 u32 (size_t at) const { return at + 4 <= length ? (u16 (at) << 16 | u16 (at + 2)) : 0; }

    size_t findTable (const char* tag) const
    {
        // The table count sits at offset 4 of the file header, and 16-byte table records follow
        // from offset 12, each with its tag first and the table's offset at byte 8.
        const auto count = u16 (4);
        for (size_t i = 0; i < count; ++i)
        {
            const auto record = 12 + i * 16;
            if (record + 16 <= length && std::memcmp (bytes + record, tag, 4) == 0)
                return u32 (record + 8);
        }
        return 0;
    }

    void add (juce::uint32 first, juce::uint32 last)
    {
        // Joins the new range onto the last one when they overlap or touch, so 65..65 then 66..66
        // become 65..66, while 70..70 starts a new range; the list stays sorted and disjoint as
        // long as calls come in ascending order.
        if (! ranges.empty() && first <= ranges.back().last + 1)
            ranges.back().last = std::max (ranges.back().last, last);
        else
            ranges.push_back ({ first, last });
    }

    void readFormat4 (size_t at)
    {
        // The segment count is stored doubled; the end codes start at byte 14, and a two-byte pad
        // separates them from the start codes, which are followed by the deltas and then the range
        // offsets.
        const auto segments = u16 (at + 6) / 2;
        const auto ends = at + 14, starts = ends + segments * 2 + 2, deltas = starts + segments * 2,
                   rangeOffsets = deltas + segments * 2;
        for (size_t i = 0; i < segments; ++i)
        {
            const auto end = u16 (ends + i * 2), start = u16 (starts + i * 2), delta = u16 (deltas + i * 2);
            const auto rangeOffset = u16 (rangeOffsets + i * 2);
            for (juce::uint32 c = start; c <= end && c != 0xffff; ++c)
            {
                juce::uint32 glyph = 0;
                if (rangeOffset == 0)
                    glyph = (c + delta) & 0xffff;
                else if (const auto g = u16 (rangeOffsets + i * 2 + rangeOffset + (c - start) * 2); g != 0)
                    glyph = (g + delta) & 0xffff;
                if (glyph != 0)
                    add (c, c);
            }
        }
    }

    void readFormat12 (size_t at)
    {
        // The group count sits at byte 12, and 12-byte groups of first code, last code and first
        // glyph follow from byte 16; the loop also stops at the first group that would run past
        // the data.
        const auto groups = u32 (at + 12);
        for (size_t i = 0; i < groups && at + 16 + i * 12 + 12 <= length; ++i)
        {
            const auto group = at + 16 + i * 12;
            const auto first = u32 (group), last = u32 (group + 4);
            if (first <= last && last <= 0x10ffff)
                add (u32 (group + 8) == 0 ? first + 1 : first, last); // glyph 0 is the missing-glyph box
        }
    }

    const juce::uint8* bytes;
    size_t length;
    std::vector<Range> ranges;
};

// The system's typefaces, tried in turn for a character that the embedded one lacks;
// the answer for each character is kept.
class SystemFallbacks
{
public:
    explicit SystemFallbacks (bool boldStyle) : bold (boldStyle) {}

    // The index of a typeface that has a glyph for c, or -1.
    int find (juce::juce_wchar c)
    {
        const juce::ScopedLock lock (mutex);
        if (const auto known = chosen.find (c); known != chosen.end())
            return known->second;

        if (names.isEmpty())
        {
            names = juce::Font::findAllTypefaceNames();
            names.sortNatural();
            names.move (names.indexOf (juce::Font::getDefaultSansSerifFontName()), 0); // the default first
            typefaces.resize ((size_t) names.size());
            missing.resize ((size_t) names.size());
        }

        int found = -1;
        for (int i = 0; i < names.size() && found < 0; ++i)
            if (auto* typeface = get (i); typeface != nullptr && has (*typeface, (size_t) i, c))
                found = i;
        // A miss is kept too, as -1, so a character that no typeface has is not searched for
        // again.
        chosen[c] = found;
        return found;
    }

    juce::Typeface* get (int index)
    {
        if (index < 0 || index >= (int) typefaces.size())
            return nullptr;
        auto& slot = typefaces[(size_t) index];
        // Each typeface is made once, on first use, at a nominal height of 10 in the fallback's
        // style, and kept in its slot.
        if (slot == nullptr)
        {
            juce::Font font (names[index], 10.0f, bold ? juce::Font::bold : juce::Font::plain);
            slot = font.getTypefacePtr();
        }
        return slot.get();
    }

private:
    static juce::Path outline (juce::Typeface& typeface, juce::juce_wchar c)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        typeface.getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
        juce::Path path;
        // A character that maps to anything other than exactly one glyph gives an empty path, and
        // so counts as missing.
        if (glyphs.size() == 1)
            typeface.getOutlineForGlyph (glyphs.getFirst(), path);
        return path;
    }

    // A typeface without a glyph for a character draws its missing-glyph box instead,
    // the same shape as for a character that no font has.
    bool has (juce::Typeface& typeface, size_t index, juce::juce_wchar c)
    {
        // The outline drawn for this fixed character is taken, once per typeface, as that
        // typeface's missing-glyph shape to compare against.
        if (! missing[index].has_value())
            missing[index] = outline (typeface, (juce::juce_wchar) 0x10fffd);
        const auto shape = outline (typeface, c);
        // An empty outline also counts as missing; whitespace never reaches here, because
        // sourceFor keeps it with the embedded typeface.
        return ! shape.isEmpty() && shape != *missing[index];
    }

    const bool bold;
    juce::CriticalSection mutex;
    juce::StringArray names;
    std::vector<juce::Typeface::Ptr> typefaces;
    std::vector<std::optional<juce::Path>> missing;
    std::map<juce::juce_wchar, int> chosen;
};

SystemFallbacks& systemFallbacks (bool bold)
{
    static SystemFallbacks regular (false), boldFallbacks (true);
    return bold ? boldFallbacks : regular;
}

// The embedded typeface, with characters it lacks taken from a system typeface. Glyph
// numbers carry their typeface: the embedded one's as they are (below 2^22), a system
// typeface's with its index + 1 above that.
class FallbackTypeface : public juce::Typeface
{
public:
    FallbackTypeface (juce::Typeface::Ptr own, CharacterMap map, bool boldStyle)
        : juce::Typeface (own->getName(), own->getStyle()), primary (std::move (own)), characters (std::move (map)),
          fallbacks (systemFallbacks (boldStyle))
    {
    }

    float getAscent() const override { return primary->getAscent(); }
    float getDescent() const override { return primary->getDescent(); }
    float getHeightToPointsFactor() const override { return primary->getHeightToPointsFactor(); }
    bool isHinted() const override { return primary->isHinted(); }

    float getStringWidth (const juce::String& text) override
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        getGlyphPositions (text, glyphs, offsets);
        return offsets.isEmpty() ? 0.0f : offsets.getLast();
    }

    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& offsets) override
    {
        // JUCE's positions hold one more offset than there are glyphs: the start at 0, then the
        // end of each glyph.
        offsets.add (0.0f);
        float x = 0.0f;
        auto t = text.getCharPointer();
        while (! t.isEmpty())
        {
            // A run of characters from one typeface, so the embedded one keeps its kerning.
            const auto start = t;
            const int source = sourceFor (*t);
            int length = 0;
            // The run grows while characters come from the same source, so a space between two
            // fallback characters ends the fallback run.
            while (! t.isEmpty() && sourceFor (*t) == source)
            {
                t.getAndAdvance();
                ++length;
            }

            auto* typeface = source < 0 ? primary.get() : fallbacks.get (source);
            juce::Array<int> runGlyphs;
            juce::Array<float> runOffsets;
            typeface->getGlyphPositions (juce::String (start, (size_t) length), runGlyphs, runOffsets);
            for (int i = 0; i < runGlyphs.size(); ++i)
            {
                // Example: glyph 57 of system typeface 3 becomes (4 << 22) | 57 = 16777273, while
                // glyph 57 of the embedded typeface stays 57.
                glyphs.add (source < 0 ? runGlyphs[i] : ((source + 1) << ownBits) | (runGlyphs[i] & ownMask));
                // Each run's offsets start at 0, so they are shifted by x, the width of the runs
                // before it. Example: "AB" with A 7 wide and the run ending at 14, then one
                // fallback glyph 10 wide, gives 0, 7, 14, 24.
                offsets.add (x + runOffsets[i + 1]);
            }
            if (! runOffsets.isEmpty())
                x += runOffsets.getLast();
        }
    }

    bool getOutlineForGlyph (int glyph, juce::Path& path) override
    {
        auto* typeface = typefaceFor (glyph);
        return typeface != nullptr && typeface->getOutlineForGlyph (ownGlyph (glyph), path);
    }

    juce::EdgeTable* getEdgeTableForGlyph (int glyph, const juce::AffineTransform& transform, float height) override
    {
        auto* typeface = typefaceFor (glyph);
        return typeface != nullptr ? typeface->getEdgeTableForGlyph (ownGlyph (glyph), transform, height) : nullptr;
    }

private:
    static constexpr int ownBits = 22;
    static constexpr int ownMask = (1 << ownBits) - 1;

    // -1 for the embedded typeface, else the system typeface's index.
    int sourceFor (juce::juce_wchar c)
    {
        // The embedded typeface keeps characters its cmap covers, whitespace and control
        // characters; it also draws any character that no system typeface has, since find then
        // answers -1.
        if (characters.covers (c) || juce::CharacterFunctions::isWhitespace (c) || c < 0x20)
            return -1;
        return fallbacks.find (c);
    }

    // Example: 16777273 >> 22 = 4 gives source 3, and 16777273 & ownMask = 57; any glyph below
    // 2^22 gives source -1, and a negative glyph goes to the embedded typeface unchanged.
    static int sourceOf (int glyph) { return glyph < 0 ? -1 : (glyph >> ownBits) - 1; }
    static int ownGlyph (int glyph) { return sourceOf (glyph) < 0 ? glyph : glyph & ownMask; }

    juce::Typeface* typefaceFor (int glyph)
    {
        const int source = sourceOf (glyph);
        return source < 0 ? primary.get() : fallbacks.get (source);
    }

    juce::Typeface::Ptr primary;
    CharacterMap characters;
    SystemFallbacks& fallbacks;
};
} // namespace

juce::Typeface::Ptr createTypefaceWithFallback (const void* fontFileData, size_t size, bool bold)
{
    auto own = juce::Typeface::createSystemTypefaceFor (fontFileData, size);
    if (own == nullptr)
        return nullptr;
    CharacterMap map (fontFileData, size);
    if (map.empty())
        return own; // no table to tell what it lacks
    return new FallbackTypeface (std::move (own), std::move (map), bold);
}

juce::Font makeFont (const FontPair& fonts, bool bold, float height, float extraKerning)
{
    // A missing typeface falls back to JUCE's default font at that height and style; an extra
    // kerning of 0 leaves the font as it is.
    const auto& typeface = bold ? fonts.bold : fonts.regular;
    auto font = typeface != nullptr ? juce::Font (typeface).withHeight (height)
                                    : juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
    return extraKerning != 0.0f ? font.withExtraKerningFactor (extraKerning) : font;
}

void TextRunList::add (const juce::String& text, juce::Font font, juce::Rectangle<float> area,
                       juce::Colour colour, int justification, bool shadowed)
{
    if (text.isEmpty())
        return;

    // Text is stored upper-cased, and empty text adds no run; these runs' shadows are black at 42%
    // opacity.
    runs.push_back ({ text.toUpperCase(), std::move (font), area, justification, colour, shadowed,
                      juce::Colours::black.withAlpha (0.42f) });
}

void TextRunList::addCentred (const juce::String& text, juce::Font font, juce::Rectangle<float> area,
                              juce::Colour colour)
{
    if (text.isEmpty())
        return;

    // Centred runs are always shadowed, in white at 35% opacity.
    runs.push_back ({ text.toUpperCase(), std::move (font), area, juce::Justification::centred, colour, true,
                      juce::Colours::white.withAlpha (0.35f) });
}

void TextRunList::drawWithShadows (juce::Graphics& g) const
{
    // Five shadow copies: one pixel down, right, left and up, and one 1.6 pixels down, all drawn
    // before the text so that it lands on top.
    static constexpr float offsets[][2] = { { 0.0f, 1.0f }, { 1.0f, 0.0f }, { -1.0f, 0.0f }, { 0.0f, -1.0f }, { 0.0f, 1.6f } };

    for (const auto& run : runs)
    {
        g.setFont (run.font);

        if (run.shadowed)
        {
            g.setColour (run.shadow);
            for (const auto& o : offsets)
                g.drawText (run.text, run.area.translated (o[0], o[1]), run.justification, false);
        }

        g.setColour (run.colour);
        g.drawText (run.text, run.area, run.justification, false);
    }
}

void TextRunList::drawPlain (juce::Graphics& g) const
{
    for (const auto& run : runs)
    {
        g.setColour (run.colour);
        g.setFont (run.font);
        g.drawText (run.text, run.area, run.justification, false);
    }
}

FontPair embeddedFonts()
{
    const auto typeface = [] (const char* fileName, bool bold) -> juce::Typeface::Ptr {
        int size = 0;
        const auto* data = findEmbeddedResourceByFileName (fileName, size);
        // A missing or empty file gives a null typeface, which makeFont replaces with JUCE's
        // default font.
        return data != nullptr && size > 0 ? createTypefaceWithFallback (data, (size_t) size, bold) : nullptr;
    };
    return { typeface ("DMSans-Regular.ttf", false), typeface ("DMSans-Bold.ttf", true) };
}
} // namespace vesk
