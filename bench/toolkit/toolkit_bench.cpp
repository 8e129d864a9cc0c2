// The startup toolkit's whole mode-0 run as the game starts it, from the
// folder choice to the clean-up: in a run-time tree in a temporary folder,
// with the memo installed and standard input and output on the null device.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/process.h"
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

private:
    std::string root_;
};

void RunAsGame(benchmark::State& state, const char* table)
{
    SetConsoleKeyboardEnabled(false);
    BenchTree tree;
    if (!tree.Valid()) {
        state.SkipWithError("no temporary folder");
        return;
    }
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

}  // namespace

BENCHMARK(BM_ToolkitGameRunEmptyFolder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolkitGameRunThreeLineTable)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
