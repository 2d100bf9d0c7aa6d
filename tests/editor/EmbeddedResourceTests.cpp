/*
 * Checks the two compiled-in resource sets: the editor set of pictures and typefaces, and the
 * notices set with one text file. Each set is checked through its parallel identifier and
 * file-name tables, its lookup by identifier and its search by file name. Each lookup returns a
 * byte pointer and writes the byte count through its int reference. The tests first check that the
 * identifier path and the file-name path agree. They then hand the bytes to JUCE's image and
 * typeface loaders and scan the notices as text.
 */
#include "editor/EmbeddedResources.h"
#include "editor/Fonts.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

namespace
{
// One row of the expected table: the identifier a lookup takes and the file name under which the
// same bytes are found.
struct Entry
{
    const char* identifier;
    const char* fileName;
};

// The editor set in its fixed order.
constexpr Entry editorSet[] = {
    { "scene1x_jpg", "scene@1x.jpg" },
    { "scene2x_jpg", "scene@2x.jpg" },
    { "sun1x_jpg", "sun@1x.jpg" },
    { "sun2x_jpg", "sun@2x.jpg" },
    { "DMSansRegular_ttf", "DMSans-Regular.ttf" },
    { "DMSansBold_ttf", "DMSans-Bold.ttf" },
    { "kelsampleswordmarkwhite_png", "kel-samples-wordmark-white.png" },
};

// Index i of the identifier table and index i of the file-name table must describe the same
// resource, so both are compared against editorSet at that index. The count is asserted first so
// the loop never reads past a shorter table.
TEST (EmbeddedResources, SetsHoldTheirEntriesInOrderWithIdentifiersFromFileNames)
{
    ASSERT_EQ (embeddedResourceCount, (int) std::size (editorSet));
    for (int i = 0; i < embeddedResourceCount; ++i)
    {
        EXPECT_STREQ (embeddedResourceIdentifiers[i], editorSet[i].identifier);
        EXPECT_STREQ (embeddedResourceFileNames[i], editorSet[i].fileName);
    }

    ASSERT_EQ (noticesResourceCount, 1);
    EXPECT_STREQ (noticesResourceIdentifiers[0], "THIRDPARTYNOTICES_txt");
    EXPECT_STREQ (noticesResourceFileNames[0], "THIRD-PARTY-NOTICES.txt");
}

// Each identifier is tried against both lookups, and a hit must come from exactly the set the case
// marks, with a positive size. Lookups are exact and case-sensitive, so a file name or a
// lower-cased identifier misses, as do the empty string and null.
TEST (EmbeddedResources, LookupFindsOnlyIdentifiersOfItsOwnSet)
{
    struct Case
    {
        const char* identifier;
        bool inEditorSet;
        bool inNoticesSet;
    };
    const Case cases[] = {
        { "DMSansBold_ttf", true, false },
        { "scene2x_jpg", true, false },
        { "kelsampleswordmarkwhite_png", true, false },
        { "DMSans-Bold.ttf", false, false }, // a file name, not an identifier
        { "dmsansbold_ttf", false, false },
        { "THIRDPARTYNOTICES_txt", false, true },
        { "", false, false },
        { nullptr, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.identifier != nullptr ? c.identifier : "(null)");
        // -1 is not positive, so on a hit the size check passes only if the lookup really wrote a
        // positive count.
        int size = -1;
        const auto* data = lookupEmbeddedResource (c.identifier, size);
        EXPECT_EQ (data != nullptr, c.inEditorSet);
        EXPECT_EQ (size > 0, c.inEditorSet);

        // Reset so that the notices result cannot pass on the count the editor lookup wrote.
        size = -1;
        data = lookupNoticesResource (c.identifier, size);
        EXPECT_EQ (data != nullptr, c.inNoticesSet);
        EXPECT_EQ (size > 0, c.inNoticesSet);
    }
}

TEST (EmbeddedResources, BoldTypefaceHasItsFileSizeAndATrailingZero)
{
    int size = 0;
    const auto* data = lookupEmbeddedResource ("DMSansBold_ttf", size);
    ASSERT_NE (data, nullptr);
    EXPECT_EQ (size, 56268);
    // Reading data[size] relies on the stored bytes being followed by one extra zero byte that
    // size does not count.
    EXPECT_EQ (data[size], 0);
    // A TrueType file starts with version 1.0.
    EXPECT_EQ (juce::ByteOrder::bigEndianInt (data), 0x00010000u);
}

// For each entry, the file-name search must return the very pointer and size that the identifier
// lookup gives.
TEST (EmbeddedResources, FindingByFileNameWalksTheSet)
{
    for (const auto& e : editorSet)
    {
        int byName = 0, byId = 0;
        EXPECT_EQ (findEmbeddedResourceByFileName (e.fileName, byName), lookupEmbeddedResource (e.identifier, byId));
        EXPECT_EQ (byName, byId);
        EXPECT_GT (byName, 0) << e.fileName;
    }

    // Starting from -1 shows that a miss writes 0 into size instead of leaving it unchanged. The
    // same holds below for a null name.
    int size = -1;
    EXPECT_EQ (findEmbeddedResourceByFileName ("THIRD-PARTY-NOTICES.txt", size), nullptr);
    EXPECT_EQ (size, 0);
    EXPECT_NE (findNoticesResourceByFileName ("THIRD-PARTY-NOTICES.txt", size), nullptr);
    EXPECT_GT (size, 0);
    EXPECT_EQ (findNoticesResourceByFileName (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
}

// Each @2x picture is twice its @1x partner in both directions, e.g. 960 by 504 becomes 1920 by
// 1008. Only the PNG keeps an alpha channel.
TEST (EmbeddedResources, PicturesDecodeAtTheirPixelSizes)
{
    struct Case
    {
        const char* fileName;
        int width, height;
        bool alpha;
    };
    const Case cases[] = {
        { "scene@1x.jpg", 960, 504, false },
        { "scene@2x.jpg", 1920, 1008, false },
        { "sun@1x.jpg", 192, 108, false },
        { "sun@2x.jpg", 384, 216, false },
        { "kel-samples-wordmark-white.png", 987, 101, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fileName);
        int size = 0;
        const auto* data = findEmbeddedResourceByFileName (c.fileName, size);
        ASSERT_NE (data, nullptr);
        // JUCE picks the decoder from the bytes themselves, so the same call reads both the JPEG
        // and the PNG data.
        const auto image = juce::ImageFileFormat::loadFrom (data, (size_t) size);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
        EXPECT_EQ (image.hasAlphaChannel(), c.alpha);
    }
}

TEST (EmbeddedResources, TypefacesLoadAsDmSansRegularAndBold)
{
    int regularSize = 0, boldSize = 0;
    const auto* regular = findEmbeddedResourceByFileName ("DMSans-Regular.ttf", regularSize);
    const auto* bold = findEmbeddedResourceByFileName ("DMSans-Bold.ttf", boldSize);
    ASSERT_NE (regular, nullptr);
    ASSERT_NE (bold, nullptr);

    // Both typefaces are built straight from the embedded bytes. Their names are then checked only
    // by prefix and by the word Bold, because platforms split family and style differently.
    vesk::FontPair fonts { juce::Typeface::createSystemTypefaceFor (regular, (size_t) regularSize),
                           juce::Typeface::createSystemTypefaceFor (bold, (size_t) boldSize) };
    ASSERT_NE (fonts.regular, nullptr);
    ASSERT_NE (fonts.bold, nullptr);
    // Linux names the family and style apart, Windows puts the style into the name.
    const auto regularName = fonts.regular->getName() + " " + fonts.regular->getStyle();
    const auto boldName = fonts.bold->getName() + " " + fonts.bold->getStyle();
    EXPECT_TRUE (regularName.startsWith ("DM Sans")) << regularName;
    EXPECT_TRUE (boldName.startsWith ("DM Sans")) << boldName;
    EXPECT_FALSE (regularName.contains ("Bold")) << regularName;
    EXPECT_TRUE (boldName.contains ("Bold")) << boldName;

    // Text is drawn in the embedded faces, not in a system font of the same name.
    const auto boldFont = vesk::makeFont (fonts, true, 20.0f, 0.0f);
    // Comparing pointers proves makeFont handed back the FontPair's own faces, with no lookup by
    // family name. The width check then shows the bold face sets wider text at the same 20-unit
    // height.
    EXPECT_EQ (boldFont.getTypefacePtr(), fonts.bold);
    EXPECT_EQ (vesk::makeFont (fonts, false, 20.0f, 0.0f).getTypefacePtr(), fonts.regular);
    EXPECT_GT (boldFont.getStringWidthFloat ("TAVELORN"),
               vesk::makeFont (fonts, false, 20.0f, 0.0f).getStringWidthFloat ("TAVELORN"));
}

// Every fully opaque pixel must be pure white. Partly transparent edge pixels fall in neither
// tally and may have any colour.
TEST (EmbeddedResources, WordmarkIsWhiteOnTransparent)
{
    int size = 0;
    const auto* data = findEmbeddedResourceByFileName ("kel-samples-wordmark-white.png", size);
    ASSERT_NE (data, nullptr);
    const auto image = juce::ImageFileFormat::loadFrom (data, (size_t) size);
    ASSERT_TRUE (image.isValid());

    int opaque = 0, clear = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (c.getAlpha() == 0)
                ++clear;
            else if (c.getAlpha() == 255)
            {
                ++opaque;
                EXPECT_EQ (c.getARGB(), 0xffffffffu) << x << "," << y;
            }
        }

    // Letters cover a fair share of the strip, and the rest shows through.
    const auto total = image.getWidth() * image.getHeight();
    // The thresholds are fractions of the area. For 987 by 101 = 99,687 pixels, that means more
    // than 9,968 opaque and more than 33,229 clear.
    EXPECT_GT (opaque, total / 10);
    EXPECT_GT (clear, total / 3);
}

// The notices text must be null-terminated, end in CR LF, use CR LF for every break, open with its
// attribution line, and hold at least seven numbered sections.
TEST (EmbeddedResources, NoticesAreCrLfTextWithRuledSections)
{
    int size = 0;
    const auto* data = findNoticesResourceByFileName ("THIRD-PARTY-NOTICES.txt", size);
    ASSERT_NE (data, nullptr);
    EXPECT_EQ (data[size], 0);

    // Passing the explicit size stops the conversion at the counted bytes, leaving out the
    // trailing zero.
    const auto text = juce::String::fromUTF8 (data, size);
    ASSERT_TRUE (text.endsWith ("\r\n"));

    // Every line break is CR LF.
    for (int i = 0; i < text.length(); ++i)
    {
        // A LF needs a CR just before it, and a CR needs a LF just after it. Checking both
        // directions catches a lone character at either end of the text.
        if (text[i] == '\n')
        {
            ASSERT_TRUE (i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
        }
        else if (text[i] == '\r')
        {
            ASSERT_TRUE (i + 1 < text.length() && text[i + 1] == '\n') << "bare CR at " << i;
        }
    }

    const auto realLines = juce::StringArray::fromLines (text);
    EXPECT_TRUE (realLines[0].startsWith ("Tavelorn Kirvane"));

    // Sections: a rule, "n. Name", a rule; numbered from 1 and listed in the contents.
    const juce::String rule = juce::String::repeatedString ("=", 78);
    int sections = 0;
    // A section is a heading line between two rules of 78 '=' characters. After a match, i skips
    // past the heading so the closing rule is never taken as the opening rule of another section.
    for (int i = 0; i + 2 < realLines.size(); ++i)
        if (realLines[i] == rule && realLines[i + 2] == rule)
        {
            ++sections;
            const auto heading = realLines[i + 1];
            // Headings must count up from 1 in order, so the third match has to start with "3. ".
            EXPECT_TRUE (heading.startsWith (juce::String (sections) + ". ")) << heading;
            // The name is the heading text after ". " and before any " (" suffix. The contents
            // must hold the full heading text, indented by two spaces.
            const auto name = heading.fromFirstOccurrenceOf (". ", false, false).upToFirstOccurrenceOf (" (", false, false);
            EXPECT_GE (realLines.indexOf ("  " + juce::String (sections) + ". " + heading.fromFirstOccurrenceOf (". ", false, false)), 0)
                << "not in the contents: " << heading;
            EXPECT_TRUE (name.isNotEmpty());
            i += 2;
        }
    EXPECT_GE (sections, 7);
}
} // namespace
