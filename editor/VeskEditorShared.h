#pragma once

#include "KirvaneBuildSettings.h"
#include "editor/FaceLayout.h"
#include "editor/WindowScaleFile.h"
#include "editor/kit/KitNumbers.h"

// What the editor's own files share: the product's texts and the window's scale range.
namespace vesk::editortext
{
constexpr int designWidth = vesk::face::width;
constexpr int designHeight = vesk::face::height;
constexpr float minScale = vesk::windowscale::minScale;
constexpr float maxScale = vesk::windowscale::maxScale;
constexpr int kitStyle = veskkit::editorStyle;
constexpr const char* settingsName = "KirvaneEffect";
constexpr const char* productName = "Tavelorn Kirvane";
constexpr const char* productVersion = "1.0.0";
constexpr const char* makerName = "Kel Samples";
constexpr const char* makerWebAddress = krvn::build::makerWebAddress; // a build setting
constexpr const char* presetPattern = "*.kirvanepreset";
} // namespace vesk::editortext
