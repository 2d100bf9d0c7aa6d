#include "update/UpdateChecker.h"

namespace zevavorevi::update
{

namespace
{
const juce::String ellipsis = juce::String::charToString (static_cast<juce::juce_wchar> (0x2026));

void setUpLabel (juce::Label& label, juce::Font font, juce::Justification justification)
{
    label.setFont (font);
    label.setJustificationType (justification);
    label.setBorderSize ({});
    label.setMinimumHorizontalScale (1.0f);
}

void setUpButton (juce::TextButton& button, const juce::String& id)
{
    button.setComponentID (id);
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    button.setWantsKeyboardFocus (true);
}
}

//==============================================================================
UpdateChecker::Overlay::Bar::Bar()
{
    // JUCE 7.0.5's bar has one (linear) style; it only lends itself to drawProgressBar.
    addChildComponent (progressBar);
}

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

    notes.setMultiLine (true, true);
    notes.setReadOnly (true);
    notes.setScrollbarsShown (true);
    notes.setCaretVisible (false);
    notes.setFont (juce::Font (14.0f));

    setUpButton (primary, "primary");
    setUpButton (secondary, "secondary");
    primary.onClick = [this] { checker.performPrimaryAction(); };
    secondary.onClick = [this] { checker.dismiss(); };

    setWantsKeyboardFocus (true);
    setInterceptsMouseClicks (true, true);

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
    notes.setText (checker.product.notes.isNotEmpty() ? checker.product.notes : juce::String ("(No release notes.)"),
                   false);
    primary.setButtonText (primaryText);
    secondary.setButtonText (secondaryText);

    title.setVisible (titleText.isNotEmpty());
    message.setVisible (messageText.isNotEmpty());
    notes.setVisible (showNotes);
    bar.setVisible (showBar);
    progressLine.setVisible (showBar);
    primary.setVisible (primaryText.isNotEmpty());
    secondary.setVisible (secondaryText.isNotEmpty());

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
    const auto verifying = checker.state == UpdateChecker::State::verifying;
    bar.value = verifying ? -1.0 : checker.progress;

    const auto line = verifying ? "Checking size and checksum" + ellipsis
                                : juce::String (static_cast<double> (checker.bytesDone) / 1e6, 1) + " of "
                                      + juce::String (static_cast<double> (checker.platform.size) / 1e6, 1) + " MB";
    progressLine.setText (line, juce::dontSendNotification);
    bar.repaint();
}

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

    const auto cw = juce::jmin (W - 32, 460);
    const auto th = measureTextHeight (title, cw - 44);
    const auto mh = measureTextHeight (message, cw - 44);
    const auto bh = (primary.isVisible() || secondary.isVisible()) ? 34 : 0;

    auto h = 44 + th + (mh > 0 ? 8 + mh : 0) + (bar.isVisible() ? 56 : 0) + (bh > 0 ? 20 + bh : 0);
    const auto nh = notes.isVisible() ? juce::jlimit (48, 140, (H - 32) - h - 10) : 0;

    if (nh > 0)
        h += 10 + nh;

    const auto ch = juce::jmin (h, H - 32);
    card = { W / 2 - cw / 2, H / 2 - ch / 2, cw, ch };

    auto inner = card.reduced (22);
    inner.setSize (juce::jmax (0, card.getWidth() - 44), juce::jmax (0, card.getHeight() - 44));
    inner.setPosition (card.getX() + 22, card.getY() + 22);

    auto rest = inner;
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

void UpdateChecker::Overlay::paint (juce::Graphics& g)
{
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

    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return true;

    const auto state = checker.state;

    if (! secondary.isVisible() && state == S::verifying)
        return true;

    // Escape does what the secondary button does, and closes a card that has none.
    checker.dismiss();
    return true;
}

} // namespace zevavorevi::update
