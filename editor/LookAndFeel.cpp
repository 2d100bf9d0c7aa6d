/*
 * Gives the editor's popup menus, buttons, text fields, alert boxes, labels and tooltips their
 * look, using the palette() colours and the embedded font pair. The constructor maps palette
 * colours onto JUCE colour ids once, and the draw overrides then paint with palette() directly.
 * Every font comes from makeFont, so a missing embedded typeface falls back the same way
 * everywhere. Popup menu drawing and sizing both scale by uiScale, so the sizes JUCE measures
 * match what is painted. Tooltip sizing and drawing both go through layoutTooltip, so the box fits
 * its text.
 */
#include "LookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace vesk
{
// A button is primary when toggled on, when its component ID is "primary", or when its text is
// exactly "Save" or "OK". Both drawButtonBackground and drawButtonText ask this, so a light fill
// always comes with dark ink.
bool isPrimaryButton (const juce::Button& button)
{
    if (button.getToggleState())
        return true;
    if (button.getComponentID() == "primary")
        return true;
    const auto text = button.getButtonText();
    return text == "Save" || text == "OK";
}

LookAndFeel::LookAndFeel (FontPair&& fontsToUse)
    : fonts (std::move (fontsToUse))
{
    const auto& p = palette();

    // Highlighted menu items invert to a bright background with dark ink, the same pair
    // drawPopupMenuItem paints itself.
    setColour (juce::PopupMenu::backgroundColourId, p.window);
    setColour (juce::PopupMenu::textColourId, p.textBright);
    setColour (juce::PopupMenu::headerTextColourId, p.textDim);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, p.textBright);
    setColour (juce::PopupMenu::highlightedTextColourId, p.inkDark);
    setColour (juce::AlertWindow::backgroundColourId, p.window);
    setColour (juce::AlertWindow::textColourId, p.textBright);
    setColour (juce::AlertWindow::outlineColourId, p.outline);
    setColour (juce::TextButton::buttonColourId, p.surface);
    setColour (juce::TextButton::buttonOnColourId, p.textBright);
    setColour (juce::TextButton::textColourOffId, p.textBright);
    setColour (juce::TextButton::textColourOnId, p.inkDark);
    setColour (juce::TextEditor::backgroundColourId, p.surface);
    setColour (juce::TextEditor::textColourId, p.textBright);
    setColour (juce::TextEditor::outlineColourId, p.outline);
    setColour (juce::TextEditor::focusedOutlineColourId, p.accent);
    setColour (juce::TextEditor::highlightColourId, p.accent.withAlpha (0.3f));
    setColour (juce::CaretComponent::caretColourId, p.accent);
    setColour (juce::ScrollBar::thumbColourId, p.textDim.withAlpha (0.5f));
    setColour (juce::ResizableWindow::backgroundColourId, p.window);
    setColour (juce::Label::textColourId, p.textBright);
    setColour (juce::TooltipWindow::backgroundColourId, p.window);
    setColour (juce::TooltipWindow::textColourId, p.textBright);
    setColour (juce::TooltipWindow::outlineColourId, p.outline);
}

juce::MouseCursor LookAndFeel::getMouseCursorFor (juce::Component& component)
{
    // dynamic_cast also matches subclasses, so any button, combo box or slider type gets the
    // pointing hand; everything else keeps JUCE's choice.
    if (dynamic_cast<juce::Button*> (&component) != nullptr
        || dynamic_cast<juce::ComboBox*> (&component) != nullptr
        || dynamic_cast<juce::Slider*> (&component) != nullptr)
        return juce::MouseCursor::PointingHandCursor;

    return juce::LookAndFeel::getMouseCursorFor (component);
}

//==============================================================================
void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                        bool highlighted, bool down)
{
    const auto& p = palette();
    const auto primary = isPrimaryButton (button);
    const auto bounds = button.getLocalBounds().toFloat();
    // Inset by one pixel on each side so the one-pixel outline, stroked on the edge, is not
    // clipped; clamped so a button under 2 px gives an empty rectangle, not a negative one. An
    // 80x30 button gives (1, 1, 78, 28).
    const juce::Rectangle<float> r (bounds.getX() + 1.0f, bounds.getY() + 1.0f,
                                    std::max (bounds.getWidth() - 2.0f, 0.0f),
                                    std::max (bounds.getHeight() - 2.0f, 0.0f));

    // A press darkens either fill by 15% and wins over hover; hover only darkens a primary fill
    // slightly, and swaps a plain one to surfaceHover.
    auto fill = primary ? p.textBright : p.surface;
    if (down)
        fill = fill.darker (0.15f);
    else if (highlighted)
        fill = primary ? p.textBright.darker (0.08f) : p.surfaceHover;

    g.setColour (fill);
    g.fillRoundedRectangle (r, 6.0f);
    // A primary button's outline matches its fill, so it reads as one solid shape.
    g.setColour (primary ? p.textBright : p.edge);
    g.drawRoundedRectangle (r, 6.0f, 1.0f);
}

juce::Font LookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Bold at 55% of the button height, capped at 15: a 24 px button gets 13.2, a 40 px one 15.
    return makeFont (fonts, true, std::min (0.55f * (float) buttonHeight, 15.0f), 0.0f);
}

void LookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto& p = palette();
    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.setColour (isPrimaryButton (button) ? p.inkDark : p.textBright);
    // 6 px margins at the sides and 2 px above and below, on a single line.
    g.drawFittedText (button.getButtonText(),
                      6, 2, std::max (button.getWidth() - 12, 0), std::max (button.getHeight() - 4, 0),
                      juce::Justification::centred, 1, 0.0f);
}

//==============================================================================
void LookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour (palette().surface);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 5.0f);
}

void LookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const auto& p = palette();
    // The outline turns accent while the editor or any child of it has keyboard focus; the
    // half-pixel offset keeps the stroke inside the bounds.
    g.setColour (editor.hasKeyboardFocus (true) ? p.accent : p.outline);
    g.drawRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, 5.0f, 1.2f);
}

//==============================================================================
void LookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert,
                                const juce::Rectangle<int>& textArea, juce::TextLayout& layout)
{
    const auto& p = palette();
    const auto b = alert.getLocalBounds().toFloat();

    g.setColour (p.window);
    g.fillRoundedRectangle (b, 10.0f);
    g.setColour (p.outline);
    g.drawRoundedRectangle (b.reduced (0.5f), 10.0f, 1.0f);

    g.setColour (p.accent);
    // A short accent bar, 28 px wide at x 20, sits 6 px above the top of the text area.
    g.fillRect (juce::Rectangle<float> (20.0f, (float) textArea.getY() - 6.0f, 28.0f, 2.0f));

    g.setColour (p.textBright);
    layout.draw (g, textArea.toFloat());
}

int LookAndFeel::getAlertBoxWindowFlags()
{
    return juce::ComponentPeer::windowAppearsOnTaskbar;
}

juce::Font LookAndFeel::getAlertWindowTitleFont() { return makeFont (fonts, true, 17.0f, 0.0f); }
juce::Font LookAndFeel::getAlertWindowMessageFont() { return makeFont (fonts, false, 15.0f, 0.0f); }
juce::Font LookAndFeel::getAlertWindowFont() { return makeFont (fonts, false, 14.0f, 0.0f); }

//==============================================================================
void LookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto& p = palette();
    g.fillAll (p.window);
    g.setColour (p.outline);
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height), 1.0f);
}

void LookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                     bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                                     bool hasSubMenu, const juce::String& text, const juce::String& shortcutKeyText,
                                     const juce::Drawable*, const juce::Colour*)
{
    const auto& p = palette();
    // The same uiScale factor drives getIdealPopupMenuItemSize and getPopupMenuBorderSize, so
    // measured and painted sizes agree.
    const auto s = uiScale;
    const auto x = (float) area.getX(), y = (float) area.getY();
    const auto w = (float) area.getWidth(), h = (float) area.getHeight();

    if (isSeparator)
    {
        g.setColour (p.separator);
        // The separator is a one-pixel line centred vertically in its row, inset 10*s from each
        // side.
        g.fillRect (juce::Rectangle<float> (x + 10.0f * s, y + (std::max (h, 0.0f) - 1.0f) / 2.0f,
                                            std::max (w - 20.0f * s, 0.0f), 1.0f));
        return;
    }

    const juce::Rectangle<float> r (x + 3.0f * s, y + 1.0f, std::max (w - 6.0f * s, 0.0f), std::max (h - 2.0f, 0.0f));
    // A disabled item never shows the highlight, even under the mouse.
    const auto hl = isHighlighted && isActive;

    if (hl)
    {
        g.setColour (p.textBright);
        g.fillRoundedRectangle (r, 4.0f * s);
    }

    const auto c = isActive ? (hl ? p.inkDark : p.textBright) : p.textDim.withAlpha (0.55f);

    // tw is a left gutter of up to 22*s for the tick dot, and the text starts after it; rw is the
    // width left for the text, and the arrow column later takes its share.
    const auto tw = std::min (r.getWidth(), 22.0f * s);
    auto rw = r.getWidth() - tw;
    const auto tx = r.getX() + tw;
    const auto cy = r.getY() + r.getHeight() / 2.0f;

    if (isTicked)
    {
        const auto d = 7.0f * s;
        // On the bright highlight the dot turns dark, like the text.
        g.setColour (hl ? p.inkDark : p.accent);
        g.fillEllipse (r.getX() + tw / 2.0f - d / 2.0f, cy - d / 2.0f, d, d);
    }

    if (hasSubMenu)
    {
        const auto aw = std::min (rw, 24.0f * s);
        // The arrow column is up to 24*s wide at the right end. With s 1, tx 25 and rw 200: aw is
        // 24, and ax is 25 + 176 + 9 = 210, where the chevron's tip is drawn.
        const auto ax = (tx + rw - aw) + std::max (aw - 6.0f * s, 0.0f) / 2.0f;
        juce::Path arrow;
        arrow.startNewSubPath (ax - 2.5f * s, cy - 4.5f * s);
        arrow.lineTo (ax + 2.5f * s, cy);
        arrow.lineTo (ax - 2.5f * s, cy + 4.5f * s);
        g.setColour (c);
        g.strokePath (arrow, juce::PathStrokeType (1.6f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        // The arrow's column is removed so that the label and the shortcut stop short of it.
        rw -= aw;
    }

    g.setColour (c);
    // A ticked item's label is bold.
    g.setFont (makeFont (fonts, isTicked, 15.0f * s, 0.0f));
    g.drawFittedText (text,
                      juce::roundToInt (tx + 2.0f * s), juce::roundToInt (r.getY()),
                      juce::roundToInt (std::max (std::max (rw - 2.0f * s, 0.0f) - 2.0f * s, 0.0f)),
                      juce::roundToInt (r.getHeight()),
                      juce::Justification::centredLeft, 1, 0.9f);

    if (shortcutKeyText.isNotEmpty())
    {
        g.setFont (makeFont (fonts, false, 13.0f * s, 0.0f));
        g.setColour (c.withAlpha (0.7f));
        // The shortcut is right-aligned in the same band, 6*s from the text start and ending 6*s
        // before the remaining width's end.
        g.drawText (shortcutKeyText,
                    juce::Rectangle<float> (tx + 6.0f * s, r.getY(), std::max (rw - 12.0f * s, 0.0f), r.getHeight()),
                    juce::Justification::centredRight, true);
    }
}

void LookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                              const juce::String& sectionName)
{
    const auto s = uiScale;
    g.setColour (palette().textDim);
    // Headers use small, bold, upper-case text with extra kerning, indented 21*s;
    // getIdealPopupMenuItemSize measures with the same font.
    g.setFont (makeFont (fonts, true, 11.5f * s, 0.12f));
    g.drawFittedText (sectionName.toUpperCase(),
                      juce::roundToInt ((float) area.getX() + 21.0f * s),
                      juce::roundToInt ((float) area.getY() + 6.0f * s),
                      juce::roundToInt (std::max ((float) area.getWidth() - 21.0f * s, 0.0f)),
                      juce::roundToInt (std::max (std::max ((float) area.getHeight() - 6.0f * s, 0.0f) - 2.0f * s, 0.0f)),
                      juce::Justification::centredLeft, 1, 0.0f);
}

juce::Font LookAndFeel::getPopupMenuFont()
{
    return makeFont (fonts, false, 15.0f * uiScale, 0.0f);
}

void LookAndFeel::drawPopupMenuUpDownArrow (juce::Graphics& g, int width, int height, bool isScrollUpArrow)
{
    const auto& p = palette();
    g.fillAll (p.window);

    const auto cx = (float) width / 2.0f, cy = (float) height / 2.0f;
    // The sign of d flips the triangle: for the up arrow the base lies at cy + 2.5 and the apex at
    // cy - 2.5, so it points up.
    const auto d = isScrollUpArrow ? -2.5f : 2.5f;
    juce::Path triangle;
    triangle.addTriangle (cx - 5.0f, cy - d, cx + 5.0f, cy - d, cx, cy + d);
    g.setColour (p.textDim);
    g.fillPath (triangle);
}

void LookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                             int& idealWidth, int& idealHeight)
{
    const auto s = uiScale;

    if (isSeparator)
    {
        // Separator rows are 9*s high; their width is 50 px, unscaled.
        idealWidth = 50;
        idealHeight = juce::roundToInt (9.0f * s);
        return;
    }

    // A negative standard height is JUCE asking for a section header's size.
    if (standardMenuItemHeight < 0)
    {
        // The width is 0.8 of the text width plus 30*s, measured upper-cased as drawn. With text
        // 70 px wide and s 1 that gives 80 px.
        const auto textWidth = makeFont (fonts, true, 11.5f * s, 0.12f).getStringWidthFloat (text.toUpperCase());
        idealHeight = juce::roundToInt (16.0f * s);
        idealWidth = juce::roundToInt (0.8f * (textWidth + 30.0f * s));
        return;
    }

    // Widths are measured in the bold font, which ticked items use, plus 70*s for the gutter, the
    // arrow column and margins.
    idealHeight = juce::roundToInt (28.0f * s);
    idealWidth = juce::roundToInt (makeFont (fonts, true, 15.0f * s, 0.0f).getStringWidthFloat (text) + 70.0f * s);
}

int LookAndFeel::getPopupMenuBorderSize()
{
    return juce::roundToInt (6.0f * uiScale);
}

//==============================================================================
juce::Font LookAndFeel::getLabelFont (juce::Label& label)
{
    const auto font = label.getFont();
    // Only labels still on the default sans-serif typeface move to the embedded pair, keeping
    // their weight and height; a label given another typeface keeps it.
    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
        return makeFont (fonts, font.isBold(), font.getHeight(), 0.0f);
    return font;
}

//==============================================================================
juce::TextLayout LookAndFeel::layoutTooltip (const juce::String& tipText)
{
    const auto& p = palette();
    const auto title = tipText.upToFirstOccurrenceOf ("\n", false, false);
    // The body keeps its leading newline, so it starts on a line of its own below the title.
    const auto body = tipText.fromFirstOccurrenceOf ("\n", true, false);

    juce::AttributedString text;
    text.setJustification (juce::Justification::left);
    text.setLineSpacing (0.0f);
    text.setWordWrap (juce::AttributedString::byWord);
    text.append (title, makeFont (fonts, true, 14.0f, 0.0f), p.textBright);
    if (body.isNotEmpty())
        text.append (body, makeFont (fonts, false, 13.5f, 0.0f), p.textDim);

    juce::TextLayout layout;
    // Text wraps by word at 320 px.
    layout.createLayout (text, 320.0f);
    return layout;
}

juce::Rectangle<int> LookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                    juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTooltip (tipText);
    // The padding of 12 px at the sides and 8 px above and below matches the inset drawTooltip
    // draws the layout at.
    const auto w = (int) std::ceil (layout.getWidth()) + 24;
    const auto h = (int) std::ceil (layout.getHeight()) + 16;

    // The tip goes to the side away from the middle of the parent area. With a parent spanning 0
    // to 1920 and the cursor at x 1500, it sits at 1500 - w - 12; at x 400, at 424. The result is
    // then kept inside parentArea.
    const auto x = parentArea.getX() + parentArea.getWidth() / 2 < screenPos.x ? screenPos.x - w - 12 : screenPos.x + 24;
    const auto y = parentArea.getY() + parentArea.getHeight() / 2 < screenPos.y ? screenPos.y - h - 6 : screenPos.y + 6;

    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void LookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto& p = palette();
    g.setColour (p.window);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 6.0f);
    g.setColour (p.outline);
    g.drawRoundedRectangle (0.5f, 0.5f, (float) std::max (width - 1, 0), (float) std::max (height - 1, 0), 6.0f, 1.0f);

    // The layout is rebuilt from the same text, so it wraps as it did when getTooltipBounds sized
    // the box.
    layoutTooltip (text).draw (g, juce::Rectangle<float> (12.0f, 8.0f, (float) std::max (width - 24, 0),
                                                          (float) std::max (height - 16, 0)));
}
} // namespace vesk
