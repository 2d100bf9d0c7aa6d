#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Numbers from values that came from outside (a host's state, a preset file): read the
// way JUCE reads them, without its overflows.
namespace krvn
{
// The leading integer of a value, read like String::getIntValue (leading spaces, an
// optional sign, digits) but saturated to the int range instead of wrapping. Text
// without digits, a NaN, and a missing or non-scalar value give the fallback.
int intFromVar (const juce::var& value, int fallback);

// The leading number of a value, read like String::getDoubleValue but without
// overflowing on long exponents. Text without a number, NaN and a missing or
// non-scalar value give the fallback; infinities are kept for the caller to clamp.
double numberFromVar (const juce::var& value, double fallback);

// The number a whole text holds, read the same way, with spaces around it allowed;
// nothing when the text holds anything else, NaN, or a number beyond double's range.
std::optional<double> wholeNumberFromText (const juce::String& text);
} // namespace krvn
