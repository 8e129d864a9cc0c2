#include "game_run.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <sstream>
#include <thread>

#include "xvfb.h"

namespace {

using namespace std::chrono_literals;

// Hang guards only: a loaded machine may take long, a broken game forever.
constexpr auto WINDOW_DEADLINE = 40s;
constexpr auto SCENE_DEADLINE = 40s;
constexpr auto PROCESS_TIMEOUT = 120s;
constexpr auto ENTER_AGAIN_AFTER = 5s;

constexpr const char* TITLE_CLEAR = "#3C187E";  // the title screen's clear colour
constexpr const char* SAMPLE_POINT = "+5+5";    // inside the window, clear of every title text

std::string X(const std::string& display, const std::string& command)
{
    return CommandOutput("{ DISPLAY=" + display + " " + command + "; } 2>/dev/null");
}

std::string FindWindow(const std::string& display, const std::future<ProcessResult>& game)
{
    auto deadline = std::chrono::steady_clock::now() + WINDOW_DEADLINE;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string id = X(display, "xdotool search --onlyvisible --name '^VOLTARINK$' | head -n 1");
        if (!id.empty())
            return id;
        if (game.wait_for(0s) == std::future_status::ready)
            return "";
        std::this_thread::sleep_for(100ms);
    }
    return "";
}

std::string SamplePixel(const std::string& display, const std::string& id)
{
    // One pixel as "#RRGGBB".
    return X(display, "import -window " + id + " -crop 1x1" + SAMPLE_POINT + " -depth 8 txt:- | grep -o '#[0-9A-F]\\{6\\}' | head -n 1");
}

// Polls until the pixel does (or does not) show the colour.
bool WaitForPixel(const std::string& display, const std::string& id, const std::string& colour, bool equal,
                  std::chrono::seconds within = SCENE_DEADLINE)
{
    auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
        std::string pixel = SamplePixel(display, id);
        if (!pixel.empty() && (pixel == colour) == equal)
            return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

int CountLines(const std::string& text)
{
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    return lines;
}

}  // namespace

GameOutcome RunGame(const GameRun& run)
{
    // The frame log goes outside the tree, where any user may write it.
    TempDir logDir;
    CommandOutput("chmod 0777 '" + logDir.path() + "'");
    std::string logPath = logDir / "frames.log";

    ProcessOptions options;
    // SDL_VIDEODRIVER would let SDL pick a display of its own.
    options.args = {"/usr/bin/env", "-u", "SDL_VIDEODRIVER"};
    // Only root needs (and may) change its user; others are bound by permissions anyway.
    if (run.asNobody && geteuid() == 0)
        options.args.insert(options.args.end(),
                            {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"});
    options.args.insert(options.args.end(), run.wrapper.begin(), run.wrapper.end());
    options.args.push_back(run.startFolder + "/voltarink");
    options.env = {"SDL_AUDIODRIVER=dummy", "DISPLAY=" + run.display, "VOLTARINK_FRAME_LOG=" + logPath,
                   ChildSanitizerOptions()};
    if (!run.realMessageBoxes)
        options.env.push_back("VOLTARINK_MESSAGE_BOX=stderr");
    for (const std::string& entry : run.env)
        options.env.push_back(entry);
    options.workDir = run.workDir;
    options.closeStdin = false;
    options.timeout = PROCESS_TIMEOUT;

    GameOutcome outcome;
    auto started = std::chrono::steady_clock::now();
    auto process = std::async(std::launch::async, RunProcess, options);
    if (!run.display.empty()) {
        if (run.beforeWindow)
            run.beforeWindow(run.display);
        std::string id = FindWindow(run.display, process);
        outcome.windowAppeared = !id.empty();
        if (outcome.windowAppeared)
            outcome.windowMs = static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
        if (outcome.windowAppeared) {
            outcome.titleDrawn = WaitForPixel(run.display, id, TITLE_CLEAR, true);
            if (outcome.titleDrawn && run.startMatch) {
                // Held across several frames: the title reads whether Enter is down.
                // A loaded machine may run no frame during the hold, so Enter is
                // pressed again until the match shows.
                auto deadline = std::chrono::steady_clock::now() + SCENE_DEADLINE;
                while (!outcome.matchDrawn && std::chrono::steady_clock::now() < deadline) {
                    X(run.display, "xdotool windowfocus --sync " + id + " keydown Return sleep 0.3 keyup Return");
                    outcome.matchDrawn = WaitForPixel(run.display, id, TITLE_CLEAR, false, ENTER_AGAIN_AFTER);
                }
            }
            X(run.display, "xdotool windowfocus --sync " + id + " key Escape");
        }
    }
    outcome.process = process.get();
    if (FileExists(logPath))
        outcome.framesLogged = CountLines(ReadFileText(logPath));
    return outcome;
}

std::vector<std::string> MessageBoxLines(const std::string& errors)
{
    std::vector<std::string> lines;
    std::istringstream in(errors);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("警告: ", 0) == 0 || line.rfind("警告！: ", 0) == 0)
            lines.push_back(line);
    return lines;
}

std::string ChildSanitizerOptions()
{
    const char* inherited = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (inherited ? std::string(inherited) + ":" : "") + "detect_leaks=0";
}

void OpenToEveryone(const std::string& path)
{
    CommandOutput("chmod -R a+rX '" + path + "'");
}
