#pragma once

// Everything the editor window builds itself from: the look, the kit, the views and
// the update checker, in one place.

#include "editor/EmbeddedResources.h"
#include "editor/Fonts.h"
#include "editor/LookAndFeel.h"
#include "editor/Palette.h"
#include "editor/Scene.h"
#include "editor/kit/Keys.h"
#include "editor/kit/RoomKnob.h"
#include "editor/kit/LedMeter.h"
#include "editor/motion/MotionViews.h"
#include "update/UpdateChecker.h"

using vesk::FontPair;
using vesk::TextRunList;

// An embedded entry found by its source file name; null data and size 0 when missing.
struct EmbeddedBytes
{
    const char* data = nullptr;
    int size = 0;
};

inline EmbeddedBytes findEmbeddedResource (const char* fileName)
{
    EmbeddedBytes r;
    r.data = findEmbeddedResourceByFileName (fileName, r.size);
    return r;
}

inline EmbeddedBytes findNoticesResource (const char* fileName)
{
    EmbeddedBytes r;
    r.data = findNoticesResourceByFileName (fileName, r.size);
    return r;
}
