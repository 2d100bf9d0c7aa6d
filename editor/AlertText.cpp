/*
 * Wraps alert text to a pixel width: existing line breaks stay, a line too wide is refilled word
 * by word, and a word too wide is cut into pieces by fittingLength, each piece its own line, with
 * what is left carried on as the start of the next.
 */
#include "editor/AlertText.h"

namespace vesk
{
namespace
{
// The longest start of the word that fits, ending after its last separator that fits when
// it has one; at least one character.
int fittingLength (const juce::String& word, const juce::Font& font, float width)
{
    // Starts at one, so every call cuts off at least one character and the cutting loop in
    // wrapLine always shortens the word, even when a single character is wider than the width.
    int fits = 1;
    while (fits < word.length() && font.getStringWidthFloat (word.substring (0, fits + 1)) <= width)
        ++fits;
    // Example: in "a/b/cdef" with five characters fitting, i checks 'c' and then '/', returning 4
    // so that "a/b/" ends the piece.
    for (int i = fits; i > 1; --i)
        if (word[i - 1] == '/' || word[i - 1] == '\\')
            return i;
    return fits;
}

juce::String wrapLine (const juce::String& line, const juce::Font& font, float width)
{
    if (font.getStringWidthFloat (line) <= width)
        return line;

    juce::StringArray lines;
    juce::String current;
    auto words = juce::StringArray::fromTokens (line, " ", {});
    for (int i = 0; i < words.size(); ++i)
    {
        auto word = words[i];
        const auto joined = current.isEmpty() ? word : current + " " + word;
        if (font.getStringWidthFloat (joined) <= width)
        {
            current = joined;
            continue;
        }
        if (current.isNotEmpty())
            lines.add (current);
        current.clear();
        while (font.getStringWidthFloat (word) > width)
        {
            const int n = fittingLength (word, font, width);
            lines.add (word.substring (0, n));
            word = word.substring (n);
        }
        current = word;
    }
    if (current.isNotEmpty())
        lines.add (current);
    return lines.joinIntoString ("\n");
}
} // namespace

juce::String wrapToWidth (const juce::String& text, const juce::Font& font, float width)
{
    if (width <= 0.0f)
        return text;
    juce::StringArray lines;
    for (const auto& line : juce::StringArray::fromLines (text))
        lines.add (wrapLine (line, font, width));
    return lines.joinIntoString ("\n");
}
} // namespace vesk
