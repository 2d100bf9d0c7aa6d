#include "EditorSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "DemoPhrase.h"
#include "Screenshot.h"

#if JUCE_WINDOWS
#include <io.h>
#include <windows.h>
#include <psapi.h>
#else
#include <unistd.h>
#endif

namespace kirvanehost
{
namespace
{
// Resident memory of this process in kilobytes, 0 when unknown.
juce::int64 residentKilobytes()
{
#if JUCE_LINUX
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    for (const auto& line : juce::StringArray::fromLines (status))
        if (line.startsWith ("VmRSS:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
    return 0;
#elif JUCE_WINDOWS
    PROCESS_MEMORY_COUNTERS counters {};
    if (GetProcessMemoryInfo (GetCurrentProcess(), &counters, sizeof (counters)))
        return (juce::int64) (counters.WorkingSetSize / 1024);
    return 0;
#else
    return 0;
#endif
}

// Calls processBlock about every block's worth of time, as a host's audio thread does,
// with the controllers that the script queued.
class AudioLoop : public juce::Thread
{
public:
    AudioLoop (juce::AudioPluginInstance& p, const EditorSessionOptions& o)
        : juce::Thread ("host audio"), plugin (p), options (o)
    {
        if (options.audio)
            phrase = makeDemoPhrase (options.rate, 4.0);
    }

    ~AudioLoop() override { stopThread (2000); }

    void queueController (int channel, int cc, int value)
    {
        const std::lock_guard<std::mutex> guard (lock);
        pending.push_back (juce::MidiMessage::controllerEvent (channel, cc, value));
    }

    void run() override
    {
        const int channels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, options.block);
        juce::MidiBuffer midi;
        int position = 0;
        const int waitMs = juce::jmax (1, (int) (1000.0 * options.block / options.rate));

        while (! threadShouldExit())
        {
            buffer.clear();
            if (phrase.getNumSamples() > 0)
                for (int i = 0; i < options.block; ++i, position = (position + 1) % phrase.getNumSamples())
                    for (int ch = 0; ch < channels; ++ch)
                        buffer.setSample (ch, i, phrase.getSample (juce::jmin (ch, phrase.getNumChannels() - 1), position));

            midi.clear();
            {
                const std::lock_guard<std::mutex> guard (lock);
                for (const auto& m : pending)
                    midi.addEvent (m, 0);
                pending.clear();
            }
            plugin.processBlock (buffer, midi);
            wait (waitMs);
        }
    }

private:
    juce::AudioPluginInstance& plugin;
    EditorSessionOptions options;
    juce::AudioBuffer<float> phrase;
    std::mutex lock;
    std::deque<juce::MidiMessage> pending;
};

// Standard input, line by line, on a thread of its own so the message loop keeps running.
// The thread is left to end with the process: a read that waits for input cannot be
// interrupted portably, and stopping the thread by force aborts the process.
class LineReader
{
public:
    LineReader()
    {
        std::thread ([queue = queue] {
            std::string line;
            while (std::getline (std::cin, line))
                queue->push (juce::String (line).trim());
            queue->push ("quit"); // end of input ends the session
        }).detach();
    }

    bool next (juce::String& line) { return queue->pop (line); }

private:
    struct Queue
    {
        void push (const juce::String& line)
        {
            const std::lock_guard<std::mutex> guard (lock);
            lines.push_back (line);
        }

        bool pop (juce::String& line)
        {
            const std::lock_guard<std::mutex> guard (lock);
            if (lines.empty())
                return false;
            line = lines.front();
            lines.pop_front();
            return true;
        }

        std::mutex lock;
        std::deque<juce::String> lines;
    };

    std::shared_ptr<Queue> queue = std::make_shared<Queue>();
};

#if JUCE_WINDOWS
int duplicate (int fd)
{
    return _dup (fd);
}
void redirect (int from, int to) { _dup2 (from, to); }
std::FILE* openForWriting (int fd) { return _fdopen (fd, "w"); }
#else
int duplicate (int fd)
{
    return dup (fd);
}
void redirect (int from, int to) { dup2 (from, to); }
std::FILE* openForWriting (int fd) { return fdopen (fd, "w"); }
#endif

// The answer lines go to a copy of standard output, and standard output itself to
// standard error: what else writes there (on Linux JUCE's alert sound is a bell
// character on standard output, the plug-in's own JUCE too) stays out of the answers.
class Answers
{
public:
    Answers()
    {
        std::cout.flush();
        std::fflush (stdout);
        copy = duplicate (1);
        stream = copy >= 0 ? openForWriting (copy) : nullptr;
        if (stream != nullptr)
            redirect (2, 1);
    }

    ~Answers()
    {
        if (stream == nullptr)
            return;
        std::cout.flush();
        std::fflush (stdout);
        redirect (copy, 1);
        std::fclose (stream);
    }

    void operator() (const juce::String& line) const
    {
        auto* out = stream != nullptr ? stream : stdout;
        std::fputs ((line + "\n").toRawUTF8(), out);
        std::fflush (out);
    }

private:
    int copy = -1;
    std::FILE* stream = nullptr;
};

// The edit gestures the plug-in has begun and ended with the host: a drag has reached the
// plug-in whole once its gesture has ended.
class GestureCount : private juce::AudioProcessorListener
{
public:
    explicit GestureCount (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~GestureCount() override { processor.removeListener (this); }

    std::atomic<int> begun { 0 }, ended { 0 };

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begun; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ended; }

    juce::AudioProcessor& processor;
};

class Session
{
public:
    Session (std::unique_ptr<juce::AudioPluginInstance>& p, const juce::Array<juce::AudioProcessorParameter*>& params,
             const EditorSessionOptions& o)
        : owner (p), plugin (*p), parameters (params), options (o), gestures (std::make_unique<GestureCount> (*p))
    {
    }

    int run()
    {
        plugin.prepareToPlay (options.rate, options.block);
        audio = std::make_unique<AudioLoop> (plugin, options);
        audio->startThread();

        if (! open())
            return 1;
        answer ("ok " + describeEditor());

        LineReader reader;

        bool running = true;
        while (running)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            juce::String line;
            while (running && reader.next (line))
                running = execute (line);
        }

        release();
        return 0;
    }

private:
    bool open()
    {
        editor.reset (plugin.createEditorIfNeeded());
        if (editor == nullptr)
        {
            answer ("error the plug-in has no editor");
            return false;
        }
        window = std::make_unique<juce::DocumentWindow> ("Tavelorn Kirvane", juce::Colours::black, 0, true);
        window->setUsingNativeTitleBar (false);
        window->setTitleBarHeight (0);
        window->setResizable (false, false);
        // No drawn shadow: under wine without a window manager, destroying each of its four
        // windows waits for the window manager's answer that never comes (6 s a close).
        window->setDropShadowEnabled (false);
        window->setContentNonOwned (editor.get(), true);
        window->setTopLeftPosition (0, 0);
        window->setVisible (true);
        window->toFront (true);

        // The answer tells the script that it may click: only once the editor is on screen.
        juce::Image picture;
        juce::String error;
        if (! waitUntilPainted (*window, 30.0, picture, error))
        {
            answer ("error the editor did not show within 30 s" + (error.isEmpty() ? juce::String() : ": " + error));
            return false;
        }
        return true;
    }

    // The milliseconds that deleting the editor took.
    double close()
    {
        if (window != nullptr)
            window->clearContentComponent();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        editor.reset();
        const auto took = juce::Time::getMillisecondCounterHiRes() - start;
        window.reset();
        return took;
    }

    // The host lets go of the plug-in, as it does on closing a project: with its last
    // instance gone, the plug-in's own JUCE shuts down.
    void release()
    {
        if (owner == nullptr)
            return;
        close();
        audio.reset();
        plugin.releaseResources();
        gestures.reset();
        owner.reset();
    }

    static void pump (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    juce::String describeEditor() const
    {
        if (editor == nullptr)
            return "editor closed";
        const auto b = editor->getScreenBounds();
        return "editor " + juce::String (b.getX()) + " " + juce::String (b.getY()) + " " + juce::String (b.getWidth()) + " "
               + juce::String (b.getHeight());
    }

    juce::AudioProcessorParameter* find (const juce::String& name) const
    {
        for (auto* p : parameters)
            if (p->getName (100).equalsIgnoreCase (name))
                return p;
        return nullptr;
    }

    // One command; false ends the session.
    bool execute (const juce::String& line)
    {
        auto words = juce::StringArray::fromTokens (line, " ", "\"");
        words.removeEmptyStrings();
        if (words.isEmpty())
            return true;
        const auto command = words[0];
        const auto rest = line.fromFirstOccurrenceOf (" ", false, false).trim();
        if (owner == nullptr && command != "quit" && command != "wait" && command != "rss")
        {
            answer ("error the plug-in has been released");
            return true;
        }

        if (command == "quit")
        {
            answer ("ok bye");
            return false;
        }
        if (command == "params")
        {
            juce::String text;
            for (auto* p : parameters)
                text << " " << p->getName (100).removeCharacters (" ") << "=" << juce::String (p->getValue(), 6);
            answer ("ok" + text);
        }
        else if (command == "gestures")
        {
            answer ("ok " + juce::String (gestures->begun.load()) + " " + juce::String (gestures->ended.load()));
        }
        else if (command == "program")
        {
            if (words.size() < 2)
            {
                const int current = plugin.getCurrentProgram();
                answer ("ok " + juce::String (current) + " " + plugin.getProgramName (current));
            }
            else
            {
                plugin.setCurrentProgram (words[1].getIntValue());
                answer ("ok");
            }
        }
        else if (command == "set")
        {
            auto* p = find (rest.upToFirstOccurrenceOf ("=", false, false).trim());
            if (p == nullptr)
            {
                answer ("error unknown parameter");
                return true;
            }
            p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, p->getValueForText (rest.fromFirstOccurrenceOf ("=", false, false).trim())));
            answer ("ok");
        }
        else if (command == "midi")
        {
            if (words.size() < 4)
            {
                answer ("error midi wants CHANNEL CC VALUE");
                return true;
            }
            audio->queueController (words[1].getIntValue(), words[2].getIntValue(), words[3].getIntValue());
            answer ("ok");
        }
        else if (command == "busy")
        {
            // The message thread busy elsewhere, as in a host doing heavy work: input
            // meanwhile waits in the queue.
            juce::Thread::sleep (words[1].getIntValue());
            answer ("ok");
        }
        else if (command == "wait")
        {
            pump (words[1].getIntValue());
            answer ("ok");
        }
        else if (command == "shot" || command == "screen" || command == "screen-all" || command == "screen-area")
        {
            // shot: the window alone; screen: the screen around it, menus and dialogs included;
            // screen-all: the whole screen (menus taller than the room below the window);
            // screen-area X Y W H: that part of the screen (one menu, small enough to read often).
            auto path = rest;
            juce::Rectangle<int> area;
            if (command == "screen-area")
            {
                area = { words[1].getIntValue(), words[2].getIntValue(), words[3].getIntValue(), words[4].getIntValue() };
                for (int i = 0; i < 4; ++i)
                    path = path.fromFirstOccurrenceOf (" ", false, false).trimStart();
                if (words.size() < 6 || area.isEmpty())
                {
                    answer ("error screen-area wants X Y W H FILE");
                    return true;
                }
            }
            // The window is drawn whole before the picture. Each batch of repaints is drawn
            // into an image placed at the batch's own corner, and anti-aliased edges round a
            // level or two apart at different corners: without this, which parts of the editor
            // last repainted together (the frame timer's first ticks against the window's
            // first paint) would show in the picture. The editor draws in a window of the
            // plug-in's own, so the request goes through the window system.
            if (window != nullptr)
                redrawWindow (*window);
            pump (100);
            juce::Image image;
            juce::String error;
            const bool captured = command != "shot" ? captureScreen (image, error)
                                                    : window != nullptr && captureWindow (*window, image, error);
            if (! captured)
            {
                answer ("error screenshot failed: " + (error.isEmpty() ? juce::String ("no window") : error));
                return true;
            }
            if (command == "shot" && editor != nullptr)
            {
                // Just the editor, without the window's frame.
                const auto editorArea = editor->getScreenBounds() - window->getScreenPosition();
                image = image.getClippedImage (editorArea.getIntersection (image.getBounds())).createCopy();
            }
            if (command == "screen" && window != nullptr)
            {
                // The window and room beside and below it for menus that open past its edges.
                const auto keep = juce::Rectangle<int> (0, 0, window->getRight() + 480, window->getBottom() + 360)
                                      .getIntersection (image.getBounds());
                image = image.getClippedImage (keep).createCopy();
            }
            if (command == "screen-area")
                image = image.getClippedImage (area.getIntersection (image.getBounds())).createCopy();
            const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (path));
            file.deleteFile();
            juce::FileOutputStream stream (file);
            juce::PNGImageFormat png;
            const bool written = stream.openedOk() && png.writeImageToStream (image, stream);
            stream.flush();
            if (! written || stream.getStatus().failed())
                answer ("error cannot write " + file.getFullPathName());
            else
                answer ("ok " + juce::String (image.getWidth()) + " " + juce::String (image.getHeight()));
        }
        else if (command == "editor")
        {
            answer ("ok " + describeEditor());
        }
        else if (command == "close")
        {
            // The answer gives how long deleting the editor took, apart from the window's own
            // removal (which under wine without a window manager waits for one in vain).
            const auto took = close();
            pump (100);
            answer ("ok " + juce::String (juce::roundToInt (took)));
        }
        else if (command == "release")
        {
            release();
            pump (100);
            answer ("ok");
        }
        else if (command == "open")
        {
            close();
            if (open())
                answer ("ok " + describeEditor());
        }
        else if (command == "cycle")
        {
            // Opens and closes the editor again and again, reporting resident memory
            // after the first tenth of the cycles (caches warm) and after the last.
            const int n = juce::jmax (1, words[1].getIntValue());
            const int warm = juce::jmax (1, n / 10);
            juce::int64 warmKb = 0;
            for (int i = 0; i < n; ++i)
            {
                close();
                if (! open())
                    return true;
                if (i + 1 == warm)
                    warmKb = residentKilobytes();
            }
            pump (200);
            answer ("ok warm " + juce::String (warmKb) + " end " + juce::String (residentKilobytes()));
        }
        else if (command == "rss")
        {
            answer ("ok " + juce::String (residentKilobytes()));
        }
        else
        {
            answer ("error unknown command " + command);
        }
        return true;
    }

    Answers answer;
    std::unique_ptr<juce::AudioPluginInstance>& owner;
    juce::AudioPluginInstance& plugin;
    juce::Array<juce::AudioProcessorParameter*> parameters;
    EditorSessionOptions options;
    std::unique_ptr<GestureCount> gestures;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::DocumentWindow> window;
    std::unique_ptr<AudioLoop> audio;
};
} // namespace

int runEditorSession (std::unique_ptr<juce::AudioPluginInstance>& plugin,
                      const juce::Array<juce::AudioProcessorParameter*>& parameters,
                      const EditorSessionOptions& options)
{
    Session session (plugin, parameters, options);
    return session.run();
}
} // namespace kirvanehost
