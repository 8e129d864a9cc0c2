// The installed tree with links, FIFOs, devices and linked folders planted
// under the work files' names, as an attacker or a careless user would leave
// them. The game still shows its window at once and ends with Esc; the
// console toolkit still runs to its end; nothing outside the work files
// changes, is read out or is waited on, and every planted thing stays in place.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "game_run.h"
#include "subprocess.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;

// A copy of the installed tree, and a folder outside it that the plants point at.
struct Layout {
    TempDir treeRoot, outsideRoot;
    std::string start = CopyRuntimeTree(treeRoot.path());
    std::string tree = treeRoot.path();
    std::string work = treeRoot / "garbage";
    std::string outside = outsideRoot.path();
    std::string Work(const std::string& name) const { return work + "/" + name; }
    std::string Outside(const std::string& name) const { return outside + "/" + name; }
};

// What sits at a path, without following a link.
std::string Fingerprint(const fs::path& path)
{
    std::error_code error;
    fs::file_status status = fs::symlink_status(path, error);
    switch (status.type()) {
    case fs::file_type::symlink:
        return "link to " + fs::read_symlink(path, error).string();
    case fs::file_type::directory:
        return "folder";
    case fs::file_type::fifo:
        return "fifo";
    case fs::file_type::character:
    case fs::file_type::block:
        return "device";
    case fs::file_type::regular: {
        std::string content = ReadFileText(path.string());
        return "file of " + std::to_string(content.size()) + " bytes, " +
               std::to_string(std::hash<std::string>{}(content)) + ", mode " +
               std::to_string(static_cast<unsigned>(status.permissions()));
    }
    default:
        return "other";
    }
}

// Every path under the root (links are not followed), with its fingerprint.
std::map<std::string, std::string> Snapshot(const std::string& root)
{
    std::map<std::string, std::string> snapshot;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        snapshot[fs::relative(it->path(), root).string()] = Fingerprint(it->path());
    return snapshot;
}

bool Plain(const std::optional<std::string>& print)
{
    return !print || print->rfind("file of", 0) == 0;
}

// Differences between two snapshots that are not a work file's: a work file
// is a plain file (or nothing) right in a folder the toolkit may choose as
// its work folder, before and after.
std::vector<std::string> ForeignChanges(const std::map<std::string, std::string>& before,
                                        const std::map<std::string, std::string>& after,
                                        const std::vector<std::string>& workFolders)
{
    std::vector<std::string> paths;
    for (const auto& [path, print] : before)
        paths.push_back(path);
    for (const auto& [path, print] : after)
        if (!before.count(path))
            paths.push_back(path);
    std::vector<std::string> changes;
    for (const std::string& path : paths) {
        auto was = before.count(path) ? std::optional(before.at(path)) : std::nullopt;
        auto is = after.count(path) ? std::optional(after.at(path)) : std::nullopt;
        if (was == is)
            continue;
        std::string folder = fs::path(path).parent_path().string();
        bool workFile = Plain(was) && Plain(is) &&
                        std::find(workFolders.begin(), workFolders.end(), folder) != workFolders.end();
        if (!workFile)
            changes.push_back(path + ": " + was.value_or("absent") + " -> " + is.value_or("absent"));
    }
    return changes;
}

struct Planting {
    const char* name;
    std::function<void(const Layout&)> plant;
    const char* secret = nullptr;  // a text the toolkit must never print
};

void PrintTo(const Planting& planting, std::ostream* out)
{
    *out << planting.name;
}

void Link(const std::string& target, const std::string& link)
{
    fs::remove_all(link);
    fs::create_symlink(target, link);
}

void Fifo(const std::string& path)
{
    fs::remove_all(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0666), 0) << path;
}

const Planting PLANTINGS[] = {
    {"TableLinkedToOutsideFile",
     [](const Layout& l) {
         WriteFileText(l.Outside("table.txt"), "an outside file in place of the table\n");
         Link(l.Outside("table.txt"), l.Work("all.xls"));
     }},
    {"NumberedFilesAndMemoCopyLinkedOutside",
     [](const Layout& l) {
         for (const char* name : {"1", "2", "memo.txt", "old.TMP"}) {
             WriteFileText(l.Outside(std::string("target-") + name), "twenty-five bytes, outside");
             Link(l.Outside(std::string("target-") + name), l.Work(name));
         }
     }},
    {"TestFolderLinkedToOutsideFolderWithEmptyDebug",
     [](const Layout& l) {
         fs::create_directories(l.Outside("folder/Debug"));
         Link(l.Outside("folder"), l.Work("test"));
     }},
    {"DebugFoldersLinkedToOutsideEmptyFolders",
     [](const Layout& l) {
         fs::create_directories(l.Outside("empty1"));
         fs::create_directories(l.Outside("empty2"));
         fs::create_directories(l.Work("test"));
         Link(l.Outside("empty1"), l.Work("test/Debug"));
         Link(l.Outside("empty2"), l.Work("debug"));
     }},
    {"WorkFolderLinkedToOutsideFolder",
     [](const Layout& l) {
         for (const char* name : {"1", "2", "all.xls", "memo.txt", "mtf.csv", "a.tmp", "records.ini", "motion.exe"})
             WriteFileText(l.Outside(std::string("work/") + name), std::string("outside work file ") + name);
         fs::create_directories(l.Outside("work/test/Debug"));
         fs::create_directories(l.Outside("work/debug"));
         fs::create_directories(l.Outside("source"));
         WriteFileText(l.Outside("source/records.ini"), "outside records");
         WriteFileText(l.Outside("source/TAMVEX.EXE"), "outside build");
         Link(l.Outside("work"), l.work);
     }},
    {"SourceFolderLinkedOutside",
     [](const Layout& l) {
         fs::create_directories(l.Outside("source"));
         WriteFileText(l.Outside("source/records.ini"), "outside records");
         WriteFileText(l.Outside("source/TAMVEX.EXE"), "outside build");
         Link(l.Outside("source"), l.tree + "/source");
     }},
    {"RecordsLinkedOutside",
     [](const Layout& l) {
         fs::create_directories(l.tree + "/source");
         WriteFileText(l.Outside("records.ini"), "outside records");
         WriteFileText(l.Outside("TAMVEX.EXE"), "outside build");
         Link(l.Outside("records.ini"), l.tree + "/source/records.ini");
         Link(l.Outside("TAMVEX.EXE"), l.tree + "/source/TAMVEX.EXE");
         Link(l.Outside("records.ini"), l.Work("records.ini"));
     }},
    {"FifosUnderEveryReadAndWrittenName",
     [](const Layout& l) {
         for (const char* name : {"memo.txt", "評価メモ.txt", "all.xls", "1", "2", "test.exe", "mtf.csv"})
             Fifo(l.Work(name));
     }},
    {"TableZeroAndTestFileRandomDevicesThroughLinks",
     [](const Layout& l) {
         Link("/dev/zero", l.Work("all.xls"));
         Link("/dev/urandom", l.Work("test.exe"));
     }},
    {"TableRandomAndTestFileZeroDevicesThroughLinks",
     [](const Layout& l) {
         Link("/dev/urandom", l.Work("all.xls"));
         Link("/dev/zero", l.Work("test.exe"));
     }},
    {"MemoLinkedToPrivateFile",
     [](const Layout& l) {
         WriteFileText(l.Outside("private.txt"), "PRIVATE-OUTSIDE-TEXT\n");
         fs::permissions(l.Outside("private.txt"), fs::perms::owner_read | fs::perms::owner_write);
         Link(l.Outside("private.txt"), l.Work("評価メモ.txt"));
     },
     "PRIVATE-OUTSIDE-TEXT"},
    {"WorkFilesHardLinkedToOutsideFiles",
     [](const Layout& l) {
         for (const char* name : {"1", "memo.txt", "all.xls"}) {
             WriteFileText(l.Outside(std::string("hard-") + name), "an outside file with a second name");
             fs::create_hard_link(l.Outside(std::string("hard-") + name), l.Work(name));
         }
     }},
};

// Device nodes need the right to make them; where it is missing the row is skipped.
bool PlantDeviceNodes(const Layout& l)
{
    struct Node {
        const char* name;
        unsigned minor;
    };
    // Memory devices: 5 is zero, 9 urandom, 3 null.
    for (Node node : {Node{"all.xls", 5}, Node{"test.exe", 9}, Node{"1", 3}}) {
        if (mknod(l.Work(node.name).c_str(), S_IFCHR | 0666, makedev(1, node.minor)) != 0)
            return false;
    }
    return true;
}

// Milliseconds from the game's start to its first frame, from its frame log.
long FirstFrame(const std::string& logPath)
{
    std::string log = ReadFileText(logPath);
    return log.empty() ? -1 : std::stol(log.substr(0, log.find('\n')));
}

struct GameStart {
    GameOutcome outcome;
    long firstFrameMs = -1;
};

GameStart StartAndEndWithEsc(const Layout& layout)
{
    XvfbServer x;
    EXPECT_TRUE(x.ok());
    TempDir logDir;
    GameRun run;
    run.startFolder = layout.start;
    run.display = x.display();
    run.workDir = layout.outside;
    run.startMatch = false;
    run.env = {"VOLTARINK_FRAME_LOG=" + logDir / "frames.log"};
    GameStart start;
    start.outcome = RunGame(run);
    start.firstFrameMs = FirstFrame(logDir / "frames.log");
    return start;
}

// The first frame of a game started in an untouched tree: the best of the
// starts measured so far in this test run, with one more when asked.
long CleanFirstFrame(bool measureAgain)
{
    static long best = -1;
    if (best < 0 || measureAgain) {
        Layout layout;
        long measured = StartAndEndWithEsc(layout).firstFrameMs;
        if (measured > 0 && (best < 0 || measured < best))
            best = measured;
    }
    return best;
}

std::vector<std::string> WorkFolders(const Layout& layout)
{
    // The tree's own work folder, or the start folder or "game/garbage"
    // when the former is refused; seen from the tree's root.
    (void)layout;
    return {"garbage", "game/bin", "game/garbage"};
}

void CheckPlanting(const Planting& planting, bool viaGame)
{
    Layout layout;
    planting.plant(layout);
    if (::testing::Test::HasFatalFailure())
        return;
    auto outsideBefore = Snapshot(layout.outside);
    auto treeBefore = Snapshot(layout.tree);

    if (viaGame) {
        long clean = CleanFirstFrame(false);
        ASSERT_GT(clean, 0) << "the game in an untouched tree showed no frame";
        // The window within a second of when an untouched tree shows it. A busy
        // machine only ever adds time, so a late start is measured again
        // (both starts) and the best of each counts; what the plants would
        // cost, a wait or a file read without end, shows in every start.
        long best = -1;
        for (int attempt = 0; attempt < 3; ++attempt) {
            GameStart start = StartAndEndWithEsc(layout);
            ASSERT_FALSE(start.outcome.process.timedOut) << start.outcome.process.errors;
            ASSERT_TRUE(start.outcome.windowAppeared);
            EXPECT_EQ(start.outcome.process.exitCode, 0) << start.outcome.process.errors;
            ASSERT_GT(start.firstFrameMs, 0);
            if (best < 0 || start.firstFrameMs < best)
                best = start.firstFrameMs;
            if (best <= clean + 1000)
                break;
            clean = CleanFirstFrame(true);
        }
        EXPECT_LE(best, clean + 1000) << "untouched tree: " << clean << " ms";
    } else {
        ProcessOptions options;
        options.args = {layout.start + "/voltarink-toolkit"};
        options.workDir = layout.outside;
        options.env = {ChildSanitizerOptions()};
        options.input = "all.xls 1 2 | less\n";
        options.timeout = std::chrono::seconds(60);
        ProcessResult result = RunProcess(options);
        ASSERT_FALSE(result.timedOut) << result.errors;
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        EXPECT_NE(result.output.find("\n\n OK!! \n\n"), std::string::npos) << "the run did not reach its end";
        if (planting.secret) {
            EXPECT_EQ(result.output.find(planting.secret), std::string::npos) << "an outside file was printed";
        }
    }

    EXPECT_EQ(ForeignChanges(outsideBefore, Snapshot(layout.outside), {}), std::vector<std::string>{})
        << "outside the tree";
    EXPECT_EQ(ForeignChanges(treeBefore, Snapshot(layout.tree), WorkFolders(layout)), std::vector<std::string>{})
        << "in the tree, beyond the work files";
}

class PlantedGameTest : public testing::TestWithParam<Planting> {};
class PlantedToolkitTest : public testing::TestWithParam<Planting> {};

TEST_P(PlantedGameTest, WindowAtOnceEscEndsAndNothingOutsideChanges)
{
    CheckPlanting(GetParam(), true);
}

TEST_P(PlantedToolkitTest, RunsToItsEndAndNothingOutsideChanges)
{
    CheckPlanting(GetParam(), false);
}

auto PlantingName = [](const testing::TestParamInfo<Planting>& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(Rows, PlantedGameTest, testing::ValuesIn(PLANTINGS), PlantingName);
INSTANTIATE_TEST_SUITE_P(Rows, PlantedToolkitTest, testing::ValuesIn(PLANTINGS), PlantingName);

TEST(PlantedDevices, DeviceNodesUnderWorkFileNames)
{
    {
        Layout probe;
        if (!PlantDeviceNodes(probe))
            GTEST_SKIP() << "no right to make device nodes here";
    }
    for (bool viaGame : {true, false}) {
        Planting nodes{"DeviceNodes", [](const Layout& l) { ASSERT_TRUE(PlantDeviceNodes(l)); }};
        CheckPlanting(nodes, viaGame);
    }
}

// A typed image name whose file is a link: the link's target is not emptied,
// the link stays. Answers are typed on a terminal, as a person types them.
TEST(PlantedImageName, TypedNameOfALinkLeavesItsTargetAlone)
{
    Layout layout;
    WriteFileText(layout.Outside("photo.jpg"), "an outside picture");
    Link(layout.Outside("photo.jpg"), layout.Work("x.jpg"));
    // Without the memo, its lines wait for no keys.
    fs::remove(layout.Work("評価メモ.txt"));
    auto outsideBefore = Snapshot(layout.outside);

    ProcessOptions options;
    options.args = {layout.start + "/voltarink-toolkit"};
    options.workDir = layout.outside;
    options.env = {ChildSanitizerOptions()};
    options.timeout = std::chrono::seconds(60);
    // A key typed ahead of a key wait waits in the terminal until the wait takes it.
    ProcessResult run = RunOnTerminal(options, {
                                                   {"", "exit\n"},
                                                   {"omit？1 or other　/　", "1\n"},
                                                   {"argument error.", "k"},
                                                   {"dummy = 0\r\ni=0\r\n", "1\n2\n3\n4\n5\n6\n7\n"},
                                                   {"ソート終わり", "w\nline\nk"},
                                                   {"English> ", "C\n"},
                                                   {"あなたはりんごが好きですか？", "exit\n"},
                                                   {"c-120\r\n99999", "0\n"},
                                                   {"aaaa", "n\n"},
                                                   {"not able to read.", "w\n"},
                                                   {"エンターを押してください", "\n"},
                                                   {"保存する画像名を入力", "x\n"},
                                                   {"縦線幅", "k"},
                                                   {"読みたいファイル名を入力してください", "nofile\n"},
                                                   {"失敗", "k"},
                                                   {"そうでない場合はそれ以外を入力して下さい。", "-1\n"},
                                                   {"並べ替え中...", "k"},
                                                   {"input num(omit=0)", "5\n"},
                                               });
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("保存する画像名を入力\r\nx\r\nふおおおおｗ\r\n縦線幅＝0、横線幅＝1\r\nx\r\nfailure\r\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(" OK!! "), std::string::npos) << run.output;
    EXPECT_EQ(Snapshot(layout.outside), outsideBefore);
    EXPECT_EQ(Fingerprint(layout.Work("x.jpg")), "link to " + layout.Outside("photo.jpg"));
}

// A hangup ends the game as SIGTERM does: through its usual shut-down, exit 0.
TEST(Hangup, EndsTheGameCleanly)
{
    Layout layout;
    XvfbServer x;
    ASSERT_TRUE(x.ok());
    ProcessOptions options;
    options.args = {"/usr/bin/env", "-u", "SDL_VIDEODRIVER", layout.start + "/voltarink"};
    options.env = GameEnvironment(x.display());
    options.env.push_back(ChildSanitizerOptions());
    options.closeStdin = false;
    options.timeout = std::chrono::seconds(60);
    auto game = std::async(std::launch::async, RunProcess, options);
    std::string pid;
    // A hang guard of 40 s: a loaded machine may take long.
    for (int tries = 0; tries < 400 && pid.empty(); ++tries) {
        pid = CommandOutput("{ DISPLAY=" + x.display() +
                            " xdotool search --onlyvisible --name '^VOLTARINK$' getwindowpid; } 2>/dev/null");
        if (game.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready)
            break;
    }
    ASSERT_FALSE(pid.empty()) << "no window appeared";
    kill(std::stoi(pid), SIGHUP);
    ProcessResult result = game.get();
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.errors;
}

}  // namespace
