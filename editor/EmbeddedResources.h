#pragma once

#include <cstdint>

// The pictures, typefaces and notices text compiled into the module. Each set is a
// fixed list of entries; an entry is found by its identifier (the source file name's
// letters and digits, with the extension's dot as an underscore). Every entry's bytes
// are followed by a zero byte that its size leaves out.

// The bytes of the editor's entry with that identifier, setting size; null and size 0
// for a null, empty or unknown identifier.
const char* lookupEmbeddedResource (const char* identifier, int& size);

// The same over the notices set.
const char* lookupNoticesResource (const char* identifier, int& size);

// Entries in their fixed order.
extern const char* const embeddedResourceIdentifiers[];
extern const char* const embeddedResourceFileNames[];
extern const int embeddedResourceCount;
extern const char* const noticesResourceIdentifiers[];
extern const char* const noticesResourceFileNames[];
extern const int noticesResourceCount;

// Entries found by their source file name ("DMSans-Bold.ttf"): the set is walked in
// order and the first equal name's entry looked up by its identifier.
const char* findEmbeddedResourceByFileName (const char* fileName, int& size);
const char* findNoticesResourceByFileName (const char* fileName, int& size);

// The lookup's hash: h = 31 h + c over the identifier's bytes as signed chars,
// in 32-bit arithmetic with wrap-around.
constexpr std::uint32_t embeddedResourceHash (const char* identifier)
{
    std::uint32_t h = 0;
    for (; *identifier != 0; ++identifier)
        h = 31u * h + (std::uint32_t) (std::int32_t) (signed char) *identifier;
    return h;
}
