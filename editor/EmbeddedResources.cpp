/*
 * Maps a source file name to an embedded entry: both sets share one linear search over their
 * parallel file-name and identifier arrays, which passes the matching identifier to that set's own
 * lookup.
 */
#include "EmbeddedResources.h"

#include <cstring>

namespace
{
const char* findByFileName (const char* const* identifiers, const char* const* fileNames, int count,
                            const char* (*lookup) (const char*, int&), const char* fileName, int& size)
{
    // Reset first, so a null or unknown file name leaves size 0.
    size = 0;
    if (fileName == nullptr)
        return nullptr;

    for (int i = 0; i < count; ++i)
        if (std::strcmp (fileNames[i], fileName) == 0)
            return lookup (identifiers[i], size);

    return nullptr;
}
} // namespace

const char* findEmbeddedResourceByFileName (const char* fileName, int& size)
{
    return findByFileName (embeddedResourceIdentifiers, embeddedResourceFileNames, embeddedResourceCount,
                           lookupEmbeddedResource, fileName, size);
}

const char* findNoticesResourceByFileName (const char* fileName, int& size)
{
    return findByFileName (noticesResourceIdentifiers, noticesResourceFileNames, noticesResourceCount,
                           lookupNoticesResource, fileName, size);
}
