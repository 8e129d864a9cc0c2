// Bounded whole-file reads and writes: one row per kind of file under a name.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "system/file_io.h"

namespace {

// Each test gets its own folder from mkdtemp, and TearDown removes it with everything inside. That
// lets every row reuse one file name.
class FileIoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/voltarink-file-io-XXXXXX";
        // mkdtemp fills in the trailing XXXXXX in place, so pattern then holds the created path. A
        // null result stops the test before folder_ is set.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string Path(const char* name) const { return folder_ + "/" + name; }

    std::string folder_;
};

// A fixed byte pattern, e.g. 0, 7, 14 for the first three bytes. The i / 251 term shifts it, so
// bytes 256 apart differ and a block read at the wrong offset would not compare equal.
std::vector<unsigned char> Bytes(size_t size)
{
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(i * 7 + i / 251);
    return bytes;
}

// This writes through WriteAll, the function under test. An ASSERT failure here returns only from
// this helper, but gtest still records it against the test.
void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(WriteAll(fd, bytes.data(), bytes.size()));
    close(fd);
}

enum class Kind { Regular, Missing, Fifo, Folder };

struct ReadRow {
    const char* why;
    Kind kind;
    size_t fileSize;
    size_t most;
    FileRead result;
    size_t expectedSize;
};

// For regular files expectedSize is the smaller of fileSize and most, e.g. 101 bytes with most 100
// give the first 100. The refused rows expect nothing at all.
const ReadRow READ_ROWS[] = {
    {"a small file is read whole", Kind::Regular, 12, 100, FileRead::Ok, 12},
    {"an empty file is read as nothing", Kind::Regular, 0, 100, FileRead::Ok, 0},
    {"a file of exactly `most` bytes is read whole", Kind::Regular, 100, 100, FileRead::Ok, 100},
    {"a longer file gives its first `most` bytes", Kind::Regular, 101, 100, FileRead::Ok, 100},
    {"a file past the first read's size is read whole", Kind::Regular, 200000, 1 << 20, FileRead::Ok, 200000},
    {"a large file is cut at `most` too", Kind::Regular, 200000, 150001, FileRead::Ok, 150001},
    {"a missing file cannot be opened", Kind::Missing, 0, 100, FileRead::CannotOpen, 0},
    {"a FIFO is refused without waiting for a writer", Kind::Fifo, 0, 100, FileRead::NotRegular, 0},
    {"a folder is refused", Kind::Folder, 0, 100, FileRead::NotRegular, 0},
};

TEST_F(FileIoTest, ReadRegularFileTakesOnlyRegularFilesUpToItsBound)
{
    for (const ReadRow& row : READ_ROWS) {
        SCOPED_TRACE(row.why);
        std::string path = Path("file");
        std::vector<unsigned char> content = Bytes(row.fileSize);
        switch (row.kind) {
        case Kind::Regular:
            WriteFile(path, content);
            break;
        case Kind::Missing:
            break;
        case Kind::Fifo:
            // With no writer, a plain open of a FIFO for reading would block, so this row hangs
            // unless ReadRegularFile refuses it first.
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            break;
        case Kind::Folder:
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
            break;
        }
        std::vector<unsigned char> bytes(5, 0xAB);  // what a read must not leave behind
        EXPECT_EQ(ReadRegularFile(path.c_str(), row.most, &bytes), row.result);
        // Cutting the written content to expectedSize gives exactly what the read must return. For
        // refused rows this is empty, so the prefilled 0xAB bytes must be cleared even when the
        // read fails.
        content.resize(row.expectedSize);
        EXPECT_EQ(bytes, content);
        // Removes the file, FIFO or folder so that the next row can create its own kind under the
        // same name.
        std::filesystem::remove_all(path);
    }
}

TEST_F(FileIoTest, WriteAllWritesTheWholeBufferToAPipeAndAFile)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // The write finishes with no reader running, because this thread reads only after WriteAll
    // returns.
    std::vector<unsigned char> small = Bytes(4000);  // within a pipe's buffer
    EXPECT_TRUE(WriteAll(ends[1], small.data(), small.size()));
    close(ends[1]);
    // One byte of spare room would show any extra bytes. The loop ends at end of file, which comes
    // because the write end is already closed.
    std::vector<unsigned char> fromPipe(small.size() + 1);
    size_t got = 0;
    for (ssize_t n; (n = read(ends[0], fromPipe.data() + got, fromPipe.size() - got)) > 0;)
        got += static_cast<size_t>(n);
    close(ends[0]);
    fromPipe.resize(got);
    EXPECT_EQ(fromPipe, small);

    std::vector<unsigned char> large = Bytes(300000);
    WriteFile(Path("written"), large);
    std::vector<unsigned char> fromFile;
    // A bound one past the size keeps the read from cutting the file, so any difference must come
    // from the write.
    EXPECT_EQ(ReadRegularFile(Path("written").c_str(), large.size() + 1, &fromFile), FileRead::Ok);
    EXPECT_EQ(fromFile, large);
}

TEST_F(FileIoTest, WriteAllFailsOnADescriptorThatTakesNoWrites)
{
    // O_CREAT makes the file, but the descriptor is read-only. Every write on it fails, and
    // WriteAll must report false.
    int fd = open(Path("read-only").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(WriteAll(fd, "x", 1));
    close(fd);
}

}  // namespace
