/*
 * Holds the two colour tables, each built once on its first call and returned by reference for the
 * rest of the run.
 */
#include "Palette.h"

namespace vesk
{
const Palette& palette()
{
    // The colours are in the order of Palette's fields, matching the index numbers in that
    // struct's comments; a function-local static is initialised once even if several threads call
    // first.
    static const Palette p {
        juce::Colour (0xff000000u), juce::Colour (0xff1b1b1du), juce::Colour (0xff2a2a2eu),
        juce::Colour (0xff2e2e33u), juce::Colour (0xfff4f4f4u), juce::Colour (0xffa9abb0u),
        juce::Colour (0xff000000u), juce::Colour (0xffff6b35u), juce::Colour (0xffffb020u),
        juce::Colour (0xff121214u), juce::Colour (0xff34353au), juce::Colour (0xff2a2b30u)
    };
    return p;
}
} // namespace vesk

namespace veskkit
{
const KitPalette& palette()
{
    // The same scheme for KitPalette: the eight colours follow its field order.
    static const KitPalette p {
        juce::Colour (0xfff4f4f5u), juce::Colour (0xffa7a9b0u), juce::Colour (0xff6c6e76u),
        juce::Colour (0xff0c0d0fu), juce::Colour (0xff1b1c20u), juce::Colour (0xff2a2c31u),
        juce::Colour (0x24ffffffu), juce::Colour (0xff0b0b0du)
    };
    return p;
}
} // namespace veskkit
