// --record FILE takes a new file only: whatever already has the name (a
// file, a link, a folder, a pipe) is refused with one line and left as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "app/replay_session.h"
#include "subprocess.h"

namespace {

constexpr const char* KEPT = "an earlier recording\n";

struct RecordCase {
    const char* name;
    // Puts whatever the case needs at `path`; `other` is a file a link may name.
    std::function<void(const std::string& path, const std::string& other)> prepare;
    bool records;
};

const RecordCase CASES[] = {
    {"a new name records", [](const std::string&, const std::string&) {}, true},
    {"a file is kept", [](const std::string& path, const std::string&) { WriteFileText(path, KEPT); }, false},
    {"an empty file is kept", [](const std::string& path, const std::string&) { WriteFileText(path, ""); },
     false},
    {"a link to a file is not followed",
     [](const std::string& path, const std::string& other) { ASSERT_EQ(symlink(other.c_str(), path.c_str()), 0); },
     false},
    {"a link that leads nowhere is not followed",
     [](const std::string& path, const std::string& other) {
         ASSERT_EQ(symlink((other + ".absent").c_str(), path.c_str()), 0);
     },
     false},
    {"a folder is refused", [](const std::string& path, const std::string&) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0); },
     false},
    // Opening a pipe for writing would wait for a reader: it must not be opened at all.
    {"a pipe is refused", [](const std::string& path, const std::string&) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); },
     false},
};

TEST(RecordFileTest, OnlyANewFileIsRecordedTo)
{
    for (const RecordCase& c : CASES) {
        SCOPED_TRACE(c.name);
        TempDir folder;
        std::string path = folder / "run.vrp";
        std::string other = folder / "other.vrp";
        WriteFileText(other, KEPT);
        c.prepare(path, other);
        struct stat before = {};
        bool existed = lstat(path.c_str(), &before) == 0;
        std::string contentBefore = existed && S_ISREG(before.st_mode) ? ReadFileText(path) : "";

        std::string error;
        bool started = StartRecording(path, &error);
        FinishReplaySession(0);

        EXPECT_EQ(started, c.records) << error;
        EXPECT_EQ(ReadFileText(other), KEPT);
        if (c.records) {
            EXPECT_EQ(error, "");
            struct stat made = {};
            ASSERT_EQ(lstat(path.c_str(), &made), 0);
            EXPECT_TRUE(S_ISREG(made.st_mode));
            continue;
        }
        EXPECT_EQ(error, path + " already exists: choose another name for the recording");
        struct stat after = {};
        ASSERT_EQ(lstat(path.c_str(), &after), 0);
        EXPECT_TRUE(existed);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        if (S_ISREG(after.st_mode)) {
            EXPECT_EQ(ReadFileText(path), contentBefore);
        }
    }
}

}  // namespace
