// Work files as untrusted names: what each open, deletion and folder removal
// takes and what it refuses, and the work folder's choice among links.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "subprocess.h"
#include "toolkit/console.h"
#include "toolkit/work_file.h"

namespace fs = std::filesystem;

namespace {

// Runs the test inside a fresh folder (the work files resolve against the
// working folder while none is held) and comes back afterwards.
class WorkFileTest : public testing::Test {
protected:
    // Makes <dir>/work the working folder and places outside.txt one level up. That way "../"
    // names and links can reach a file lying outside the work folder.
    void SetUp() override
    {
        previous_ = fs::current_path();
        fs::create_directories(dir_ / "work");
        fs::current_path(dir_ / "work");
        WriteFileText(dir_ / "outside.txt", "outside");
    }
    void TearDown() override
    {
        // Tracked streams are closed before the folder is left. A test that stopped on a failed
        // assertion therefore leaves none open for the next one.
        CloseAllTracked();
        fs::current_path(previous_);
    }
    // The full path of the file beside the work folder; it is the target of outward links and the
    // file that must keep its text.
    std::string Outside() const { return dir_ / "outside.txt"; }

    TempDir dir_;
    fs::path previous_;
};

struct OpenCase {
    const char* why;
    const char* name;
    const char* mode;
    bool opens;
};

TEST_F(WorkFileTest, OpensOnlyRegularFilesAndNoLinks)
{
    // All entries are made before any open, so every case sees the same set. "hard" is a second
    // name of outside.txt, not a link.
    WriteFileText("plain", "plain text\n");
    WriteFileText(dir_ / "sub.txt", "beside the work folder");
    fs::create_symlink(Outside(), "link");
    fs::create_symlink("plain", "inner-link");
    fs::create_symlink("/dev/zero", "zero");
    fs::create_symlink("missing-target", "dangling");
    ASSERT_EQ(mkfifo("fifo", 0666), 0);
    fs::create_directory("folder");
    fs::create_directory_symlink(dir_.path(), "up");
    fs::create_hard_link(Outside(), "hard");
    // A second name of an outside file opens for reading but not for appending. The dangling link
    // must not lead to its target being created, which is checked after the loop.
    const OpenCase cases[] = {
        {"a regular file", "plain", "r", true},
        {"a regular file, appended", "plain", "a+", true},
        {"a new file", "new", "a", true},
        {"a path beside the work folder", "../sub.txt", "r", true},
        {"a link out", "link", "r", false},
        {"a link in", "inner-link", "r", false},
        {"a link to a device", "zero", "r", false},
        {"a dangling link is not created through", "dangling", "a", false},
        {"a FIFO, read", "fifo", "r", false},
        {"a FIFO, written", "fifo", "a", false},
        {"a FIFO, emptied", "fifo", "w+", false},
        {"a folder", "folder", "r", false},
        {"a folder on the way is a link", "up/outside.txt", "r", false},
        {"a device by its own name", "/dev/null", "r", false},
        {"a second name of an outside file, read", "hard", "r", true},
        {"a second name of an outside file, written", "hard", "a", false},
        {"a name ending in a slash", "folder/", "r", false},
        {"an empty name", "", "r", false},
    };
    for (const OpenCase& c : cases) {
        FILE* stream = OpenWorkFile(c.name, c.mode);
        EXPECT_EQ(stream != nullptr, c.opens) << c.why;
        if (stream)
            CloseTracked(stream);
    }
    // The refused opens changed nothing: the dangling link's target was never made, and the
    // appended and outside files keep their text.
    EXPECT_FALSE(fs::exists("missing-target"));
    EXPECT_EQ(ReadFileText(Outside()), "outside");
    EXPECT_EQ(ReadFileText("plain"), "plain text\n");
}

TEST_F(WorkFileTest, EmptyingTruncatesOnlyARegularFile)
{
    WriteFileText("picture.jpg", "old picture");
    fs::create_symlink(Outside(), "linked.jpg");
    // "w+" on a regular file truncates it, so the 11 characters of "old picture" are replaced by
    // the 3 written.
    FILE* stream = OpenWorkFile("picture.jpg", "w+");
    ASSERT_NE(stream, nullptr);
    std::fputs("new", stream);
    CloseTracked(stream);
    EXPECT_EQ(ReadFileText("picture.jpg"), "new");
    // The same mode through a link is refused before any truncation, as the unchanged outside.txt
    // shows.
    EXPECT_EQ(OpenWorkFile("linked.jpg", "w+"), nullptr);
    EXPECT_EQ(ReadFileText(Outside()), "outside");
}

// The stream blocks as usual once the file is known to be a regular one.
TEST_F(WorkFileTest, OpenedStreamReadsWithoutTheNonBlockingFlag)
{
    WriteFileText("plain", "x");
    FILE* stream = OpenWorkFile("plain", "r");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(fcntl(fileno(stream), F_GETFL) & O_NONBLOCK, 0);
    // The descriptor is also close-on-exec, so a process started later does not inherit it.
    EXPECT_NE(fcntl(fileno(stream), F_GETFD) & FD_CLOEXEC, 0);
    CloseTracked(stream);
}

TEST_F(WorkFileTest, DeletesAndRemovesNothingThroughALink)
{
    WriteFileText("plain", "x");
    fs::create_symlink(Outside(), "link");
    // "test" links to a folder outside that holds a Debug folder, so a removal through it would
    // reach outside the work folder.
    fs::create_directories(dir_ / "away/Debug");
    fs::create_directory_symlink(dir_ / "away", "test");
    fs::create_directories("debug");
    fs::create_directories("full/inside");
    // DeleteWorkFile takes regular files only: a link and a folder both give -1 and stay in place.
    EXPECT_EQ(DeleteWorkFile("plain"), 0);
    EXPECT_EQ(DeleteWorkFile("link"), -1);
    EXPECT_EQ(DeleteWorkFile("debug"), -1);
    // RemoveWorkFolder refuses a path through a link, the link itself, and a folder that is not
    // empty. Only the empty "debug" goes, with 0.
    EXPECT_EQ(RemoveWorkFolder("test/Debug"), -1);
    EXPECT_EQ(RemoveWorkFolder("test"), -1);
    EXPECT_EQ(RemoveWorkFolder("full"), -1);
    EXPECT_EQ(RemoveWorkFolder("debug"), 0);
    EXPECT_FALSE(fs::exists("plain"));
    EXPECT_TRUE(fs::is_symlink("link"));
    EXPECT_TRUE(fs::is_symlink("test"));
    EXPECT_TRUE(fs::is_directory(dir_ / "away/Debug"));
    EXPECT_TRUE(fs::is_directory("full/inside"));
    EXPECT_EQ(ReadFileText(Outside()), "outside");
}

TEST_F(WorkFileTest, SuffixMatchesInAnyCaseRegularFilesOnly)
{
    // Matching ignores case, and a name equal to the suffix, ".tmp", also counts. "keep.tmpx" and
    // "keep.tm" do not end with it.
    for (const char* name : {"a.tmp", "b.TMP", "c.Tmp", ".tmp", "keep.tmpx", "keep.tm"})
        WriteFileText(name, name);
    // A folder, a link and a FIFO carrying the suffix are all kept, since only regular files are
    // deleted.
    fs::create_directory("folder.tmp");
    fs::create_symlink(Outside(), "link.TMP");
    ASSERT_EQ(mkfifo("fifo.tmp", 0666), 0);
    DeleteWorkFilesEndingWith(".tmp");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator("."))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"fifo.tmp", "folder.tmp", "keep.tm", "keep.tmpx", "link.TMP"}));
}

struct ChoiceCase {
    const char* why;
    std::vector<const char*> folders;   // made under the root
    std::vector<const char*> links;     // "garbage" names made links to an outside folder
    const char* expectedWork;
    int expectedResult;
};

// A "garbage" that is a link is not taken: the choice goes on as if it were absent.
TEST(WorkFolderChoice, LinkedGarbageFoldersAreNotTaken)
{
    // Only taking the root's "garbage" gives 0. Every other outcome gives -1, even entering
    // "game/garbage".
    const ChoiceCase cases[] = {
        {"the tree's work folder is a link", {"game/bin"}, {"garbage"}, "game/bin", -1},
        {"a link beside the start folder", {"game/bin", "garbage"}, {"game/garbage"}, "garbage", 0},
        {"both links", {"game/bin"}, {"garbage", "game/garbage"}, "game/bin", -1},
        {"the tree's is a link, the one beside the start folder is not", {"game/bin", "game/garbage"},
         {"garbage"}, "game/garbage", -1},
    };
    for (const ChoiceCase& c : cases) {
        // "outside" holds the garbage folder that every link points to.
        TempDir root, outside;
        fs::create_directories(outside / "garbage");
        for (const char* folder : c.folders)
            fs::create_directories(root / folder);
        for (const char* link : c.links)
            fs::create_directory_symlink(outside / "garbage", root / link);
        fs::path previous = fs::current_path();
        fs::current_path(root / "game/bin");
        int result = SelectWorkFolder();
        // The working folder is read while the choice is held, before ReleaseWorkFolder; the
        // test's own folder is restored afterwards.
        std::string entered = fs::current_path().string();
        ReleaseWorkFolder();
        fs::current_path(previous);
        EXPECT_EQ(result, c.expectedResult) << c.why;
        // canonical resolves links in the temporary root, matching the resolved path that
        // current_path reports.
        EXPECT_EQ(entered, fs::canonical(root / c.expectedWork).string()) << c.why;
    }
}

// Once held, the work folder is used even when its name is swapped for a link.
TEST(WorkFolderChoice, HeldFolderOutlivesItsName)
{
    TempDir root, outside;
    fs::create_directories(root / "garbage");
    fs::create_directories(root / "game/bin");
    fs::path previous = fs::current_path();
    fs::current_path(root / "game/bin");
    // The root's "garbage" is taken, hence 0.
    ASSERT_EQ(SelectWorkFolder(), 0);
    // The name "garbage" is moved away and replaced by a link to "outside". Files opened
    // afterwards must still land in the folder first taken, now named "moved".
    fs::rename(root / "garbage", root / "moved");
    fs::create_directory_symlink(outside.path(), root / "garbage");
    FILE* stream = OpenWorkFile("1", "a");
    ASSERT_NE(stream, nullptr);
    CloseTracked(stream);
    // Deleting by name also goes through the held folder.
    EXPECT_EQ(DeleteWorkFile("1"), 0);
    stream = OpenWorkFile("2", "a");
    CloseTracked(stream);
    ReleaseWorkFolder();
    fs::current_path(previous);
    EXPECT_TRUE(fs::exists(root / "moved/2"));
    // The link's target received nothing.
    EXPECT_TRUE(fs::is_empty(outside.path()));
}

}  // namespace
