// The editor's face layout (editor/FaceLayout.h) as JSON, for the window checks that
// click on the face. Made while compiling: the text lands in a section of its own that
// the build copies out with objcopy, so a cross build runs nothing to get it.

#include "editor/FaceLayout.h"

namespace
{
namespace face = vesk::face;

struct Json
{
    char text[4096] {};
    int length = 0;

    constexpr Json& put (const char* s)
    {
        while (*s != 0)
            text[length++] = *s++;
        return *this;
    }

    constexpr Json& put (int value)
    {
        if (value < 0)
        {
            text[length++] = '-';
            value = -value;
        }
        char digits[12] {};
        int n = 0;
        do
        {
            digits[n++] = (char) ('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0)
            text[length++] = digits[--n];
        return *this;
    }

    constexpr Json& put (const face::Box& b)
    {
        return put ("[").put (b.x).put (", ").put (b.y).put (", ").put (b.width).put (", ").put (b.height).put ("]");
    }

    constexpr Json& put (const face::Spot& s) { return put ("[").put (s.x).put (", ").put (s.y).put ("]"); }

    template <typename Place>
    constexpr Json& entry (const char* name, const Place& place, bool last = false)
    {
        return put ("\n    \"").put (name).put ("\": ").put (place).put (last ? "" : ",");
    }
};

// Boxes as [x, y, width, height], points as [x, y]; knobs by caption, header keys by name.
constexpr Json layout()
{
    Json j;
    j.put ("{\n  \"width\": ").put (face::width).put (", \"height\": ").put (face::height);
    j.put (",\n  \"boxes\": {");
    j.entry ("typeKeys", face::typeKeys).entry ("presetField", face::presetField).entry ("cabKey", face::cabKey);
    j.entry ("engageKey", face::engageKey, true);
    j.put ("\n  },\n  \"typeSegments\": ").put (face::typeSegments);
    j.put (",\n  \"engageLamp\": ").put (face::engageLamp);
    j.put (",\n  \"knobs\": {");
    int i = 0;
    for (const auto& k : face::knobs)
        j.entry (k.caption, k.centre, ++i == (int) (sizeof (face::knobs) / sizeof (face::knobs[0])));
    j.put ("\n  },\n  \"headerKeys\": {");
    i = 0;
    for (const auto& k : face::headerKeys)
        j.entry (k.name, k.bounds, ++i == (int) (sizeof (face::headerKeys) / sizeof (face::headerKeys[0])));
    j.put ("\n  }\n}\n");
    return j;
}

constexpr Json json = layout();

struct Text
{
    char text[json.length + 1];
};

constexpr Text trimmed()
{
    Text t {};
    for (int i = 0; i < json.length; ++i)
        t.text[i] = json.text[i];
    return t;
}
} // namespace

[[gnu::used, gnu::section (".kvface")]] constexpr Text faceLayoutJson = trimmed();
