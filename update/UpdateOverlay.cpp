/*
 * Draws the update checker's state as a card centred over a dimmed backdrop, with a title, a
 * message, release notes, a progress bar with a size line, and up to two buttons. refresh reads
 * the checker's state and sets each part's text and visibility, then calls refreshProgress and
 * resized. resized sizes the card from the measured text and hands the notes box its text through
 * showNotes. showNotes passes the text through breakLongWords only when the box's wrap width
 * changes, and boundedNotes caps the notes' line count beforehand. The buttons and the Escape key
 * call back into the checker's performPrimaryAction and dismiss.
 */
#include "update/UpdateChecker.h"

#include <vector>

namespace zevavorevi::update
{

namespace
{
// A one-character ellipsis, built from its code point, added to the titles of states that are
// still in progress.
const juce::String ellipsis = juce::String::charToString (static_cast<juce::juce_wchar> (0x2026));

// A zero border makes the text start at the label's bounds, as measureTextHeight assumes; a
// minimum horizontal scale of 1 keeps the label from squeezing its text to fit.
void setUpLabel (juce::Label& label, juce::Font font, juce::Justification justification)
{
    label.setFont (font);
    label.setJustificationType (justification);
    label.setBorderSize ({});
    label.setMinimumHorizontalScale (1.0f);
}

// Buttons take keyboard focus so that refresh can hand focus to the primary one.
void setUpButton (juce::TextButton& button, const juce::String& id)
{
    button.setComponentID (id);
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    button.setWantsKeyboardFocus (true);
}

// Characters that belong to the one before them (combining accents and marks, joiners,
// variation selectors, skin tones): a line does not start with one.
bool joinsPrevious (juce::juce_wchar c)
{
    return (c >= 0x0300 && c <= 0x036f) || (c >= 0x0483 && c <= 0x0489) || (c >= 0x0591 && c <= 0x05c7)
           || (c >= 0x0610 && c <= 0x061a) || (c >= 0x064b && c <= 0x065f) || c == 0x0670
           || (c >= 0x1ab0 && c <= 0x1aff) || (c >= 0x1dc0 && c <= 0x1dff) || c == 0x200c || c == 0x200d
           || (c >= 0x20d0 && c <= 0x20ff) || (c >= 0xfe00 && c <= 0xfe0f) || (c >= 0xfe20 && c <= 0xfe2f)
           || (c >= 0x1f3fb && c <= 0x1f3ff) || (c >= 0xe0100 && c <= 0xe01ef);
}

bool isBreak (juce::juce_wchar c)
{
    // What the text box takes for space between words.
    return juce::CharacterFunctions::isWhitespace (c);
}

// Widths of the characters of one word, measured a window at a time so that memory
// stays small and the cost follows the word's length.
void measureWord (const std::vector<juce::juce_wchar>& chars, size_t start, size_t end, const juce::Font& font,
                  std::vector<float>& advances)
{
    // Each getGlyphPositions call sees at most 256 characters, so a 1000-character word is
    // measured in four calls: 256, 256, 256 and 232.
    constexpr size_t window = 256;
    advances.resize (end - start);
    juce::Array<int> glyphs;
    juce::Array<float> offsets;

    for (auto from = start; from < end; from += window)
    {
        const auto count = juce::jmin (window, end - from);
        glyphs.clearQuick();
        offsets.clearQuick();
        font.getGlyphPositions (juce::String (juce::CharPointer_UTF32 (chars.data() + from), count), glyphs, offsets);
        // When there is one offset per character plus one for the end, each advance is the
        // difference of neighbouring offsets; otherwise (glyphs not one-to-one with characters)
        // this window measures each character on its own.
        const auto oneEach = offsets.size() == (int) count + 1;

        for (size_t k = 0; k < count; ++k)
            advances[from - start + k] = oneEach ? offsets[(int) k + 1] - offsets[(int) k]
                                                 : font.getStringWidthFloat (juce::String::charToString (chars[from + k]));
    }
}

// The notes with a line break wherever a word would run past width, as the text box
// would break it itself: the box does that in time that grows with the square of the
// word's length (it measures the rest of the word again for every line), so one long
// word froze the host's window for seconds. Nothing else changes.
juce::String breakLongWords (const juce::String& text, const juce::Font& font, float width)
{
    // A word this short fits unless its glyphs are wider than 1.5 em, and one that does
    // not costs the box little to break.
    const auto shortWord = (size_t) juce::jmax (1, (int) (width / (font.getHeight() * 1.5f)));
    // The box counts a word's characters in 16 bits.
    constexpr size_t longestPiece = 16384;
    // A character keeps at most this many marks that follow it on its line.
    constexpr size_t longestCluster = 32;

    // The text is decoded to code points so that indices count characters and breaks can be
    // inserted by index; the result is rebuilt from this array.
    std::vector<juce::juce_wchar> chars;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        chars.push_back (p.getAndAdvance());

    // The character at at may start a line unless it joins the one before, or the one before is a
    // zero-width joiner. at is always at least 1 here, because callers only pass positions above
    // pieceStart.
    const auto canStartLine = [&chars] (size_t at) { return ! joinsPrevious (chars[at]) && chars[at - 1] != 0x200d; };

    std::vector<size_t> breaks;
    std::vector<float> advances;

    // Whitespace is skipped one character at a time; a word is the run up to the next whitespace
    // or the end.
    for (size_t start = 0; start < chars.size();)
    {
        if (isBreak (chars[start]))
        {
            ++start;
            continue;
        }

        auto end = start;
        while (end < chars.size() && ! isBreak (chars[end]))
            ++end;

        // Only words longer than shortWord are measured. With a width of 300 and a 14 px font, 300
        // / 21 gives 14, so words of 15 or more characters are measured.
        if (end - start > shortWord)
        {
            measureWord (chars, start, end, font, advances);
            auto pieceStart = start;
            // x is the width of the current piece, from pieceStart up to but not including k.
            auto x = 0.0f;

            for (auto k = start; k < end; ++k)
            {
                const auto advance = advances[k - start];

                // k > pieceStart keeps at least one character in every piece, so a single glyph
                // wider than the width still moves on instead of producing an empty line.
                if (k > pieceStart && (x + advance > width || k - pieceStart >= longestPiece))
                {
                    // The loop steps back at most longestCluster places to a character that may
                    // start a line, never as far as pieceStart. For an accent at k following an e
                    // at k - 1, at becomes k - 1, so the e moves to the next line with its accent.
                    auto at = k;
                    while (at > pieceStart + 1 && k - at < longestCluster && ! canStartLine (at))
                        --at;
                    // If no such character is found, the break falls at k even though it splits
                    // the cluster.
                    if (! canStartLine (at))
                        at = k;

                    breaks.push_back (at);
                    pieceStart = at;
                    x = 0.0f;
                    // The characters carried into the new piece make up its starting width; k's
                    // own advance is added below.
                    for (auto j = at; j < k; ++j)
                        x += advances[j - start];
                }

                x += advance;
            }
        }

        start = end;
    }

    // With no breaks, the original string is returned unchanged rather than rebuilt.
    if (breaks.empty())
        return text;

    std::vector<juce::juce_wchar> broken;
    // Breaks are in ascending order, since words are visited left to right and each break lies
    // past the piece start before it, so one newline goes before each break position.
    broken.reserve (chars.size() + breaks.size());
    size_t from = 0;

    for (const auto at : breaks)
    {
        broken.insert (broken.end(), chars.begin() + (std::ptrdiff_t) from, chars.begin() + (std::ptrdiff_t) at);
        broken.push_back ('\n');
        from = at;
    }

    broken.insert (broken.end(), chars.begin() + (std::ptrdiff_t) from, chars.end());
    return juce::String (juce::CharPointer_UTF32 (broken.data()), broken.size());
}

// Lines of notes the card shows at most: the text box spends about a microsecond on each
// line whenever it lays them out (a second for a reply of line breaks), and real notes
// are far shorter.
constexpr int mostNotesLines = 5000;

juce::String boundedNotes (const juce::String& notes, const juce::String& downloadPage)
{
    auto lines = 1;
    auto index = 0;

    for (auto p = notes.getCharPointer(); ! p.isEmpty(); ++index)
    {
        const auto c = p.getAndAdvance();

        if ((c == '\n' || (c == '\r' && *p != '\n')) && ++lines > mostNotesLines)
            return notes.substring (0, index) + "\n\nThe rest of these notes is on the download page: " + downloadPage;
    }

    return notes;
}

// The width the box wraps its lines at, less room for its scroll bar.
int wrapWidth (const juce::TextEditor& box)
{
    constexpr int caretGap = 2; // the box keeps this much at the right for its caret
    // The scroll bar's width is subtracted whether or not the bar is shown, so the wrap width does
    // not change with the length of the notes.
    return box.getWidth() - box.getBorder().getLeftAndRight() - box.getLeftIndent() - caretGap
           - box.getLookAndFeel().getDefaultScrollbarWidth();
}
}

//==============================================================================
UpdateChecker::Overlay::Bar::Bar()
{
    // JUCE 7.0.5's bar has one (linear) style; it only lends itself to drawProgressBar.
    addChildComponent (progressBar);
}

// A negative value means no known progress: a 30 Hz timer keeps repainting so the look and feel
// can animate the bar, and no text is drawn. Otherwise, 0.374 shows as "37%".
void UpdateChecker::Overlay::Bar::paint (juce::Graphics& g)
{
    if (value < 0.0 && isShowing() && ! isTimerRunning())
        startTimerHz (30);

    const auto text = value >= 0.0 ? juce::String (juce::roundToInt (value * 100.0)) + "%" : juce::String();
    getLookAndFeel().drawProgressBar (g, progressBar, getWidth(), getHeight(), value, text);
}

void UpdateChecker::Overlay::Bar::resized()
{
    progressBar.setBounds (getLocalBounds());
}

// The timer stops once a value is known or the bar is hidden, with one last repaint; paint starts
// it again when needed.
void UpdateChecker::Overlay::Bar::timerCallback()
{
    if (value >= 0.0 || ! isShowing())
        stopTimer();

    repaint();
}

//==============================================================================
UpdateChecker::Overlay::Overlay (UpdateChecker& owner) : checker (owner)
{
    setUpLabel (title, juce::Font (19.0f, juce::Font::bold), juce::Justification::topLeft);
    setUpLabel (message, juce::Font (14.5f), juce::Justification::topLeft);
    setUpLabel (progressLine, juce::Font (13.0f), juce::Justification::centredLeft);

    // Multi-line with word wrap, read-only and with no caret, the box only displays the notes.
    notes.setMultiLine (true, true);
    notes.setReadOnly (true);
    notes.setScrollbarsShown (true);
    notes.setCaretVisible (false);
    notes.setFont (juce::Font (14.0f));

    setUpButton (primary, "primary");
    setUpButton (secondary, "secondary");
    primary.onClick = [this] { checker.performPrimaryAction(); };
    secondary.onClick = [this] { checker.dismiss(); };

    // The overlay takes focus itself when no primary button is visible, so Escape still reaches
    // keyPressed.
    setWantsKeyboardFocus (true);
    setInterceptsMouseClicks (true, true);

    // Every child starts hidden; refresh decides which ones show.
    for (auto* child : std::initializer_list<juce::Component*> { &title, &message, &notes, &bar, &progressLine,
                                                                 &primary, &secondary })
        addChildComponent (child);
}

UpdateChecker::Overlay::~Overlay() = default;

void UpdateChecker::Overlay::refresh()
{
    using S = UpdateChecker::State;

    const auto name = checker.product.name.isNotEmpty() ? checker.product.name : juce::String ("this plug-in");
    const auto v = versionToString (checker.product.version);
    const auto& current = checker.currentVersion;

    juce::String titleText, messageText, primaryText, secondaryText;
    bool showNotes = false, showBar = false;

    // Each state fills in only the texts it needs; an empty text hides its label or button below,
    // so idle hides them all.
    switch (checker.state)
    {
        case S::checking:
            titleText = "Checking for updates" + ellipsis;
            messageText = "Asking the Kel Samples update server for the latest version.";
            secondaryText = "Cancel";
            break;
        case S::upToDate:
            titleText = "You're up to date (" + current + ")";
            messageText = "There is no newer version of " + name + ".";
            primaryText = "OK";
            break;
        case S::available:
            titleText = "Version " + v + " is available";
            messageText = "You have " + current + ". What's new:";
            showNotes = true;
            primaryText = "Download and install";
            secondaryText = "Later";
            break;
        case S::downloading:
            titleText = "Downloading " + name + " " + v + ellipsis;
            messageText = "You can keep working while it downloads.";
            showBar = true;
            secondaryText = "Cancel";
            break;
        case S::verifying:
            titleText = "Checking the download" + ellipsis;
            messageText = "Making sure it is exactly the signed release.";
            showBar = true;
            break;
        case S::readyToInstall:
            titleText = "Close your DAW to finish";
            messageText = "The installer opens next. Save your session and quit your DAW (and any other app using "
                          + name + ") before you click Install -- a plug-in that is in use cannot be replaced.";
            primaryText = "Open the installer";
            secondaryText = "Later";
            break;
        case S::installerOpen:
            titleText = "The installer is open";
            messageText = "Save your work, close your DAW, then follow the installer's steps. " + name + " " + v
                          + " is ready the next time you open your DAW.";
            primaryText = "OK";
            break;
        case S::failed:
            titleText = checker.errorTitle;
            messageText = checker.errorMessage;
            primaryText = "Open download page";
            secondaryText = "Close";
            break;
        case S::idle:
            break;
    }

    title.setText (titleText, juce::dontSendNotification);
    message.setText (messageText, juce::dontSendNotification);
    // The box takes them once it has its width (resized, below).
    const auto notesNow = checker.product.notes.isNotEmpty() ? boundedNotes (checker.product.notes, checker.downloadPage())
                                                             : juce::String ("(No release notes.)");
    // notesShownWidth is reset only when the text changes, which forces showNotes to set it again
    // at the next layout; unchanged notes are not laid out again.
    if (notesNow != notesText)
    {
        notesText = notesNow;
        notesShownWidth = -1;
    }

    primary.setButtonText (primaryText);
    secondary.setButtonText (secondaryText);

    title.setVisible (titleText.isNotEmpty());
    message.setVisible (messageText.isNotEmpty());
    notes.setVisible (showNotes);
    bar.setVisible (showBar);
    progressLine.setVisible (showBar);
    primary.setVisible (primaryText.isNotEmpty());
    secondary.setVisible (secondaryText.isNotEmpty());

    // Layout comes after the visibility changes, because they change the card's height.
    refreshProgress();
    resized();
    repaint();

    if (isShowing())
    {
        if (primary.isVisible())
            primary.grabKeyboardFocus();
        else
            grabKeyboardFocus();
    }
}

void UpdateChecker::Overlay::refreshProgress()
{
    // While verifying, the bar gets -1 so that it animates. The size line has one decimal place:
    // 12,345,678 bytes reads as 12.3.
    const auto verifying = checker.state == UpdateChecker::State::verifying;
    bar.value = verifying ? -1.0 : checker.progress;

    const auto line = verifying ? "Checking size and checksum" + ellipsis
                                : juce::String (static_cast<double> (checker.bytesDone) / 1e6, 1) + " of "
                                      + juce::String (static_cast<double> (checker.platform.size) / 1e6, 1) + " MB";
    progressLine.setText (line, juce::dontSendNotification);
    bar.repaint();
}

// A hidden label measures 0, which resized also uses to drop that label's gap. The text is laid
// out word-wrapped at the given width, rounded up, plus 4 px.
int UpdateChecker::Overlay::measureTextHeight (const juce::Label& label, int width) const
{
    if (! label.isVisible())
        return 0;

    juce::AttributedString text;
    text.append (label.getText(), label.getFont());
    text.setJustification (juce::Justification::left);
    text.setWordWrap (juce::AttributedString::byWord);

    juce::TextLayout layout;
    layout.createLayout (text, static_cast<float> (width));
    return static_cast<int> (std::ceil (layout.getHeight())) + 4;
}

void UpdateChecker::Overlay::resized()
{
    const auto W = getWidth();
    const auto H = getHeight();

    // The card is at most 460 px wide and keeps a 16 px margin on each side; text gets cw - 44
    // because of the 22 px padding on each side.
    const auto cw = juce::jmin (W - 32, 460);
    const auto th = measureTextHeight (title, cw - 44);
    const auto mh = measureTextHeight (message, cw - 44);
    const auto bh = (primary.isVisible() || secondary.isVisible()) ? 34 : 0;

    // Padding 44, the title, 8 plus the message, 56 for the bar block (14 + 18 + 6 + 18), and 20
    // plus 34 for the buttons. A 27 px title, a 40 px message and buttons give 44 + 27 + 48 + 54 =
    // 173.
    auto h = 44 + th + (mh > 0 ? 8 + mh : 0) + (bar.isVisible() ? 56 : 0) + (bh > 0 ? 20 + bh : 0);
    // Notes get what remains of H - 32 after a 10 px gap, clamped to 48–140. With H = 600 and h =
    // 173, 568 - 173 - 10 = 385, which clamps to 140.
    const auto nh = notes.isVisible() ? juce::jlimit (48, 140, (H - 32) - h - 10) : 0;

    if (nh > 0)
        h += 10 + nh;

    // The card is centred, and its height never exceeds H - 32 even when the parts need more.
    const auto ch = juce::jmin (h, H - 32);
    card = { W / 2 - cw / 2, H / 2 - ch / 2, cw, ch };

    // Inner is the card less 22 px on each side, with a size that never goes below zero.
    auto inner = card.reduced (22);
    inner.setSize (juce::jmax (0, card.getWidth() - 44), juce::jmax (0, card.getHeight() - 44));
    inner.setPosition (card.getX() + 22, card.getY() + 22);

    auto rest = inner;
    // take never removes more than what is left, so parts that do not fit get zero height instead
    // of spilling out of the card.
    const auto take = [&rest] (int amount) { return rest.removeFromTop (juce::jmin (amount, rest.getHeight())); };

    title.setBounds (take (th));

    if (mh > 0)
    {
        take (8);
        message.setBounds (take (mh));
    }

    if (nh > 0)
    {
        take (10);
        notes.setBounds (take (nh));
        // This runs after setBounds so that wrapWidth reads the notes box's new width.
        showNotes();
    }

    if (bar.isVisible())
    {
        take (14);
        bar.setBounds (take (18));
        take (6);
        progressLine.setBounds (take (18));
    }

    if (bh > 0)
    {
        // The button row is cut from the bottom of inner, not from rest, so it stays at the card's
        // foot. The primary button sits rightmost and the secondary one 10 px to its left; each is
        // its best width plus 24, at least 96 and at most what is left.
        auto row = inner.removeFromBottom (juce::jmin (34, inner.getHeight()));

        if (primary.isVisible())
        {
            const auto width = juce::jmin (row.getWidth(), juce::jmax (96, primary.getBestWidthForHeight (34) + 24));
            primary.setBounds (row.removeFromRight (width));
        }

        if (secondary.isVisible())
        {
            row.removeFromRight (juce::jmin (10, row.getWidth()));
            const auto width = juce::jmin (row.getWidth(), juce::jmax (96, secondary.getBestWidthForHeight (34) + 24));
            secondary.setBounds (row.removeFromRight (width));
        }
    }
}

void UpdateChecker::Overlay::showNotes()
{
    // The text is broken again only when the wrap width changes. A width of 380 breaks words at
    // 378.
    const auto width = wrapWidth (notes);
    if (width == notesShownWidth)
        return;

    // Measured pieces may come out a little wider once apart from their neighbours.
    constexpr float slack = 2.0f;
    notes.setText (breakLongWords (notesText, notes.getFont(), juce::jmax (1.0f, (float) width - slack)), false);
    notesShownWidth = width;
}

void UpdateChecker::Overlay::paint (juce::Graphics& g)
{
    // The backdrop is 55% black. The card's outline is inset by half a pixel and made one pixel
    // smaller, so the 1 px stroke lies inside the filled area.
    g.fillAll (juce::Colours::black.withAlpha (0.55f));

    const auto bg = getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    const auto area = card.toFloat();
    g.setColour (bg);
    g.fillRoundedRectangle (area, 10.0f);

    auto outline = area.reduced (0.5f);
    outline.setSize (juce::jmax (0.0f, area.getWidth() - 1.0f), juce::jmax (0.0f, area.getHeight() - 1.0f));
    g.setColour (bg.contrasting (0.18f));
    g.drawRoundedRectangle (outline, 10.0f, 1.0f);
}

bool UpdateChecker::Overlay::keyPressed (const juce::KeyPress& key)
{
    using S = UpdateChecker::State;

    // Every other key is consumed without any action.
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return true;

    const auto state = checker.state;

    // While verifying with no secondary button, Escape is ignored and the card stays.
    if (! secondary.isVisible() && state == S::verifying)
        return true;

    // Escape does what the secondary button does, and closes a card that has none.
    checker.dismiss();
    return true;
}

} // namespace zevavorevi::update
