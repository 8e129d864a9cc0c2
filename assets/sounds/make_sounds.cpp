// Makes the game's music and effects into a folder: BGM/*.mid and SE/*.wav.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "effects.h"
#include "midi_file.h"
#include "music.h"
#include "wave_file.h"

namespace {

void Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    // Missing parent folders are created first, so "BGM/..." and "SE/..." work under a fresh
    // output folder; an existing file is truncated.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream state covers failure both to open and to write; main reports the throw and exits
    // with 1.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv)
{
    // Exit 2 means wrong usage, 1 a failed write and 0 success.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    std::filesystem::path out(argv[1]);
    try {
        Write(out / "BGM/patinko.mid", EncodeMidi(TitleTheme()));
        Write(out / "BGM/exciting.mid", EncodeMidi(MatchTheme()));
        Write(out / "BGM/mario4_goal.mid", EncodeMidi(VictoryTheme()));
        // Pairs each effect's file name with its generator. The loop calls each generator once and
        // encodes its samples at WAVE_RATE.
        const std::vector<std::pair<const char*, std::function<std::vector<double>()>>> effects = {
            {"SE/Sound_Decide.wav", DecideEffect}, {"SE/shot0.wav", ShotEffect},
            {"SE/p.wav", CursorEffect},            {"SE/8.wav", GoalEffect},
            {"SE/se22.wav", BounceEffect},         {"SE/αブレードSE.wav", BladeEffect},
            {"SE/ex.wav", SlowdownEffect},
        };
        for (const auto& [name, make] : effects)
            Write(out / name, EncodeWave(make()));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_sounds: %s\n", error.what());
        return 1;
    }
    return 0;
}
