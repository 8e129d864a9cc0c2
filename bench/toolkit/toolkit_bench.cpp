// The startup toolkit's whole mode-0 run as the game starts it, from the
// folder choice to the clean-up: in a run-time tree in a temporary folder,
// with the memo installed and standard input and output on the null device.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "system/process.h"
#include "toolkit/console.h"
#include "toolkit/driver.h"

namespace fs = std::filesystem;

namespace {

// <root>/garbage beside <root>/game/bin; removed when the benchmark ends.
class BenchTree {
public:
    BenchTree()
    {
        std::string pattern = (fs::temp_directory_path() / "voltarink-bench-XXXXXX").string();
        root_ = mkdtemp(pattern.data()) ? pattern : "";
        fs::create_directories(root_ + "/garbage");
        fs::create_directories(root_ + "/game/bin");
        fs::copy_file(VOLTARINK_MEMO_FILE, root_ + "/garbage/評価メモ.txt");
    }
    ~BenchTree()
    {
        std::error_code ignored;
        fs::current_path(fs::temp_directory_path(), ignored);
        fs::remove_all(root_, ignored);
    }
    bool Valid() const { return !root_.empty(); }
    std::string Start() const { return root_ + "/game/bin"; }
    // The clean-up deletes these; each run starts with them in place.
    void PutWorkFiles(const char* table) const
    {
        if (table)
            std::ofstream(root_ + "/garbage/all.xls") << table;
        std::ofstream(root_ + "/garbage/old.tmp") << "stale";
    }

    // What an attacker or a careless user may leave: FIFOs and links to
    // devices under the work files' names. The clean-up leaves them in place.
    void PutPlants() const
    {
        std::string work = root_ + "/garbage/";
        for (const char* name : {"1", "2", "memo.txt", "mtf.csv"})
            mkfifo((work + name).c_str(), 0666);
        fs::create_symlink("/dev/zero", work + "all.xls");
        fs::create_symlink("/dev/urandom", work + "test.exe");
        fs::create_directories(root_ + "/outside/Debug");
        fs::create_symlink(root_ + "/outside", work + "test");
    }

private:
    std::string root_;
};

void RunAsGame(benchmark::State& state, const char* table, bool planted = false)
{
    SetConsoleKeyboardEnabled(false);
    BenchTree tree;
    if (!tree.Valid()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    if (planted)
        tree.PutPlants();
    for (auto _ : state) {
        state.PauseTiming();
        tree.PutWorkFiles(table);
        if (chdir(tree.Start().c_str()) != 0)
            state.SkipWithError("no start folder");
        state.ResumeTiming();
        PlatNullConsole nullConsole;
        benchmark::DoNotOptimize(RunStartupToolkit(0));
    }
}

void BM_ToolkitGameRunEmptyFolder(benchmark::State& state)
{
    RunAsGame(state, nullptr);
}

void BM_ToolkitGameRunThreeLineTable(benchmark::State& state)
{
    RunAsGame(state, "12\n1a\n7");
}

void BM_ToolkitGameRunPlantedFolder(benchmark::State& state)
{
    RunAsGame(state, nullptr, true);
}

}  // namespace

BENCHMARK(BM_ToolkitGameRunEmptyFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolkitGameRunPlantedFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolkitGameRunThreeLineTable)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
