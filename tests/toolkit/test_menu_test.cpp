// The test menu's log, the toolkit generator, the seed chain of the
// maintenance step and the clean-up of the work folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "runner_support.h"
#include "toolkit/test_menu.h"

namespace fs = std::filesystem;

namespace {

// From state 1: 1 × 21403 + 2531011 = 2552414, and 2552414 >> 16 = 38, which is the first expected
// value.
TEST(LcgNextTest, StartsFromStateOneWithMultiplier21403)
{
    // g_lcgState is global, so each test sets it before its first call and does not depend on the
    // order the tests run in.
    g_lcgState = 1;
    const int32_t expected[] = {38, 14415, 31595, 920, 7637};
    for (int32_t value : expected)
        EXPECT_EQ(LcgNext(), value);
}

// Starts from the extremes of int32_t. The state wraps modulo 2^32, and every value must still
// fall in 0..32767.
TEST(LcgNextTest, WrapsAroundAndStaysInFifteenBits)
{
    const int32_t starts[] = {INT32_MAX, INT32_MIN, -1, 0x7FFF0000};
    for (int32_t start : starts) {
        g_lcgState = start;
        for (int i = 0; i < 1000; ++i) {
            int32_t value = LcgNext();
            ASSERT_GE(value, 0);
            ASSERT_LE(value, 32767);
        }
    }
    g_lcgState = -1;  // (0xFFFFFFFF * 21403 + 2531011) mod 2^32 = 2509608
    // 2509608 >> 16 is 38, so the upper bits left by the wrap-around do not reach the result.
    EXPECT_EQ(LcgNext(), 2509608 >> 16);
}

// The four seeds are passed to the maintenance step as text arguments. sum is their total in
// unsigned 32-bit arithmetic.
struct SeedCase {
    const char* value1;
    const char* value2;
    const char* byte;
    const char* menu;
    uint32_t sum;
};

// The state is the generator's first value (38) plus the seed sum, with wrap-around;
// it seeds the C runtime's generator and starts the printed table.
TEST(MaintenanceTest, SeedsTheRuntimeGeneratorWithFirstValuePlusSeedSum)
{
    // For example, 1000 − 300 − 5 + 7 = 702. The third case wraps past 2^32. The fourth gives
    // 0x80000000 − 128 when taken as unsigned.
    const SeedCase cases[] = {
        {"1000", "-300", "-5", "7", 702},
        {"0", "0", "0", "4368840", 4368840},
        {"2147483647", "2147483647", "127", "2147483647", 0x7FFFFFFFu * 3u + 127u},
        {"-2147483648", "0", "-128", "0", 0x80000000u - 128u},
    };
    for (const SeedCase& c : cases) {
        TempDir dir;
        ProcessResult run = RunSecond(dir.path(), {"maintenance", c.value1, c.value2, c.byte, c.menu});
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        // The printed state is 38 plus the sum, cut to int32_t. In the first case that is 740.
        int32_t state = static_cast<int32_t>(38u + c.sum);
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on a
        // literal + std::string in optimised builds.
        std::string expected = "\n";
        expected += std::to_string(state);
        expected += '\n';
        // Rebuilds the 256-value table with the same generator, starting from the state. Each
        // value is bracketed and followed by a tab.
        uint32_t lcg = static_cast<uint32_t>(state);
        for (int i = 0; i < 256; ++i) {
            lcg = lcg * 21403u + 2531011u;
            expected += '[';
            expected += std::to_string((lcg >> 16) & 0x7FFF);
            expected += "]\t";
        }
        // The runner's one rand() value is predicted by seeding this process's C generator with
        // the same state.
        std::srand(static_cast<unsigned>(state));
        expected += "\n\n OK!! \n\nrand=" + std::to_string(std::rand()) + "\n";
        EXPECT_EQ(run.output, expected) << c.value1 << " " << c.value2 << " " << c.byte << " " << c.menu;
    }
}

// A work folder beside a "source" folder, holding every name of the list and
// names that only look like them.
class CleanupTest : public ::testing::Test {
protected:
    // The work folder gets names the clean-up deletes and near-misses it must keep (a.tmp.bak,
    // a.TMP.x, tmp, memo.txt.orig). It also gets a folder named dir.tmp, a non-empty folder, an
    // empty nested test/Debug, and two .tmp symlinks that point out of the folder.
    void SetUp() override
    {
        work = dir / "garbage";
        for (const char* name : {"1", "2", "all.xls", "memo.txt", "records.ini", "motion.exe", "motion.pif",
                                 "bug.exe", "motion.obj", "bug.obj", "tamvex.obj", "test.obj", "test.ncb",
                                 "test.suo", "mtf.csv", "ﾌﾌﾌﾌﾌﾌﾌﾌ", "a.tmp", ".tmp", "x y.tmp", "B.TMP", "c.Tmp"})
            PutFile(work + "/" + name, std::string("work file ") + name);
        // Two files in the sibling source folder are expected to go: records.ini and the
        // upper-case TAMVEX.EXE. keep.ini stays.
        PutFile(dir / "source/records.ini", "source records");
        PutFile(dir / "source/TAMVEX.EXE", "built");
        for (const char* name : {"keep.txt", "a.tmp.bak", "a.TMP.x", "tmp", "memo.txt.orig", "評価メモ.txt"})
            PutFile(work + "/" + name, std::string("kept ") + name);
        PutFile(dir / "source/keep.ini", "kept outside");
        PutFile(dir / "parent.txt", "kept in the parent");
        PutFile(work + "/dir.tmp/inner.tmp", "inside a folder");
        PutFile(work + "/debug/build.log", "a folder that is not empty");
        PutDir(work + "/test/Debug");
        // ExpectedAfter keeps both links and their target, so a symlink whose name ends in .tmp is
        // not removed.
        fs::create_symlink("../source/keep.ini", work + "/link.tmp");
        fs::create_symlink("../source/keep.ini", work + "/LINK.TMP");
    }

    // What the clean-up must leave: everything but the listed files.
    std::map<std::string, std::string> ExpectedAfter(bool keepDataFile)
    {
        // Starts from everything SetUp made and erases only what must go, so every entry not
        // erased has to survive.
        auto expected = Snapshot(dir.path());
        // B.TMP and c.Tmp are deleted, so .tmp matches any case. test/Debug goes, while its parent
        // test, dir.tmp and debug stay.
        for (const char* name : {"1", "2", "all.xls", "memo.txt", "records.ini", "motion.exe", "motion.pif",
                                 "bug.exe", "motion.obj", "bug.obj", "tamvex.obj", "test.obj", "test.ncb",
                                 "test.suo", "ﾌﾌﾌﾌﾌﾌﾌﾌ", "a.tmp", ".tmp", "x y.tmp", "B.TMP", "c.Tmp", "test/Debug"})
            expected.erase(std::string("garbage/") + name);
        expected.erase("source/records.ini");
        expected.erase("source/TAMVEX.EXE");
        // mtf.csv goes only when the work folder was not entered.
        if (!keepDataFile)
            expected.erase("garbage/mtf.csv");
        return expected;
    }

    TempDir dir;
    std::string work;
};

TEST_F(CleanupTest, DeletesTheListedFilesAndTmpFilesOnly)
{
    auto expected = ExpectedAfter(false);
    ProcessResult run = RunSecond(work, {"maintenance", "0", "0", "0", "0"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(Snapshot(dir.path()), expected);
}

TEST_F(CleanupTest, KeepsTheDataFileWhenTheWorkFolderWasEntered)
{
    auto expected = ExpectedAfter(true);
    // --chdir-ok marks the work folder as entered, which is the case in which mtf.csv is kept.
    ProcessResult run = RunSecond(work, {"--chdir-ok", "maintenance", "0", "0", "0", "0"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(Snapshot(dir.path()), expected);
}

// Folders carry the names of deletable files, including one ending in .tmp. mtf.csv even holds a
// file. The snapshot must not change.
TEST(CleanupFoldersTest, FoldersNamedLikeWorkFilesStay)
{
    TempDir dir;
    for (const char* name : {"1", "all.xls", "memo.txt", "mtf.csv", "ﾌﾌﾌﾌﾌﾌﾌﾌ", "folder.tmp", "motion.exe"})
        PutDir(dir / name);
    PutFile(dir / "mtf.csv/keep", "x");
    auto before = Snapshot(dir.path());
    ProcessResult run = RunSecond(dir.path(), {"maintenance", "0", "0", "0", "0"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(Snapshot(dir.path()), before);
}

TEST(CleanupFoldersTest, ReadOnlyWorkFolderIsLeftAsItWas)
{
    TempDir dir;
    std::string work = dir / "garbage";
    for (const char* name : {"1", "all.xls", "a.tmp", "mtf.csv"})
        PutFile(work + "/" + name, name);
    // Others get read and search rights on both folders so the unprivileged user can list the work
    // folder. Owner write is removed from it as well.
    fs::permissions(dir.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    fs::permissions(work, fs::perms::owner_write, fs::perm_options::remove);
    fs::permissions(work, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    auto before = Snapshot(dir.path());
    // The runner must still print its closing message and leave every file in place.
    ProcessResult run = RunAsNobody(work, {MENUS_RUNNER, "maintenance", "0", "0", "0", "0"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.output.find("\n\n OK!! \n\n"), std::string::npos);
    EXPECT_EQ(Snapshot(dir.path()), before);
}

// Typed at the terminal: the log named by the second word gets each echo line
// followed by a block of 256 zero elements of 4 bytes.
TEST(TestMenuTest, LogsTheTypedListToTheFileNamedBySecondWord)
{
    TempDir dir;
    // Each pair answers the prompt that contains its first text. Ctrl-D, the usual end-of-file
    // key, answers the prompt showing 99999.
    ProcessResult run = TypeSecond(dir.path(), {"--no-keys", "test-menu"},
                                   {{"好きですか？", "first log.txt third\n"}, {"99999", "\x04"}});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // The echo gives the count first, then each word numbered from 1.
    EXPECT_NE(run.output.find("\n3\n1[first]\n2[log.txt]\n3[third]\n"), std::string::npos) << run.output;
    // 256 elements of 4 bytes make 1024 zero bytes after each echo line.
    std::string block(1024, '\0');
    EXPECT_EQ(ReadFileText(dir / "log.txt"), "1[first]\n" + block + "2[log.txt]\n" + block + "3[third]\n" + block);
}

TEST(TestMenuTest, ShortOrRefusedListsOpenNoLog)
{
    struct Case {
        const char* typed;
        // The expected echo shows the count: 1 for one word, −1 for "exit", 0 for an empty line.
        // It then shows the loop bounds i and n.
        const char* echo;
    } cases[] = {
        {"solo\n", "\n1\n1[solo]\ni=1,n=1\n"},
        {"exit\n", "\n-1\ni=1,n=1\n"},
        {"\n", "\n0\ni=1,n=1\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ProcessResult run = TypeSecond(dir.path(), {"--no-keys", "test-menu"},
                                       {{"好きですか？", c.typed}, {"99999", "\x04"}});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find(c.echo), std::string::npos) << c.typed << run.output;
        // With fewer than two words no name is given, so neither typed word may become a file.
        EXPECT_FALSE(FileExists(dir / "solo")) << c.typed;
        EXPECT_FALSE(FileExists(dir / "exit")) << c.typed;
    }
}

}  // namespace
