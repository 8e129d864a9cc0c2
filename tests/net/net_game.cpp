#include "net_game.h"

#include <chrono>

#include "xvfb.h"

ProcessOptions NetGame(const std::string& folder, const std::vector<std::string>& args, const std::string& display)
{
    ProcessOptions options;
    options.args = {folder + "/voltarink"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.workDir = folder;
    options.env = GameEnvironment(display);
    if (display.empty())
        options.env.push_back("SDL_VIDEODRIVER=offscreen");
    options.env.push_back("VOLTARINK_NET_BIND=127.0.0.1");
    options.closeStdin = false;
    options.timeout = std::chrono::seconds(90);
    return options;
}
