// The file reader menu: its log, the memo file and its copy, the data file
// and the random list.
#include <gtest/gtest.h>

#include <sstream>

#include "expected_output.h"
#include "runner_support.h"

namespace {

// A memo of two lines, each ending in a newline, one of them multibyte.
const std::string MEMO = "一行目のメモ\nsecond line\n";

// Every random line: "[k]v\t" with v from 0 to 99, and v is 1 on the last line only.
void ExpectRandomList(const std::string& output)
{
    // The bound of 1024 keeps the walk within the size of the sort menu's text buffer, which the
    // list length also clears.
    int lines = CountRandomLines(output);
    ASSERT_GT(lines, 0);
    ASSERT_LE(lines, 1024);
    // The walk starts at the first list line and moves one newline forward per line, so the lines
    // must be contiguous.
    size_t at = output.find("\n[0]");
    for (int k = 0; k < lines; ++k) {
        int index = -1, value = -1;
        ASSERT_EQ(std::sscanf(output.c_str() + at + 1, "[%d]%d\t\n", &index, &value), 2);
        EXPECT_EQ(index, k);
        EXPECT_GE(value, 0);
        EXPECT_LE(value, 99);
        EXPECT_EQ(value == 1, k + 1 == lines) << "line " << k;
        at = output.find('\n', at + 1);
    }
}

TEST(FileReaderTest, PagerModeCopiesTheMemoAndCreatesTheDataFile)
{
    TempDir dir;
    PutFile(dir / "評価メモ.txt", MEMO);
    ProcessResult run = RunSecond(dir.path(), {"reader", "1"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // rfind with position 0 can only match at 0, so this checks that the output begins with the
    // reader's text.
    EXPECT_EQ(run.output.rfind("c-120\n99999" "64\n@\nc=0\n---------------------------------------\nc-42a5c8\n"
                               "読込ファイルを入力\n\naaaa\n" + MEMO + "\n\nread end.\n[0]",
                               0),
              0u)
        << run.output.substr(0, 300);
    // "テスト" is followed at once by the sort menu's hyphen line.
    EXPECT_NE(run.output.find("\nthe end...(エンターを押してください)\nc-0\n" + MEMO + "テスト---"), std::string::npos);
    ExpectRandomList(run.output);
    EXPECT_EQ(ReadFileText(dir / "memo.txt"), MEMO);
    // The data file is created, and stays empty in pager mode.
    EXPECT_EQ(ReadFileText(dir / "mtf.csv"), "");
    EXPECT_FALSE(FileExists(dir / "all.xls")) << "the image step deletes it in pager mode";
}

// Both a missing memo and a folder in its place must take the read-failure path.
TEST(FileReaderTest, MissingOrUnreadableMemo)
{
    struct Case {
        const char* why;
        bool folder;
    } cases[] = {{"missing", false}, {"a folder of that name", true}};
    for (const Case& c : cases) {
        TempDir dir;
        // Putting a file inside the path turns the memo name into a folder.
        if (c.folder)
            PutFile(dir / "評価メモ.txt/inside", "not the memo");
        ProcessResult run = RunSecond(dir.path(), {"reader", "1"});
        ASSERT_EQ(run.exitCode, 0) << c.why << run.errors;
        EXPECT_NE(run.output.find("\naaaa\nnot able to read.\n[0]"), std::string::npos) << c.why;
        EXPECT_NE(run.output.find("\nc-0\noh,my god!1\nテスト"), std::string::npos) << c.why;
        ExpectRandomList(run.output);
        EXPECT_EQ(ReadFileText(dir / "memo.txt"), "") << c.why;
        if (c.folder) {
            // The folder's contents are left as they were.
            EXPECT_EQ(ReadFileText(dir / "評価メモ.txt/inside"), "not the memo");
        }
    }
}

TEST(FileReaderTest, MemoPiecesAndLastLineWithoutLineEnd)
{
    TempDir dir;
    // A 1500-byte line, longer than a 255-byte piece, followed by a last line with no line end.
    std::string memo = std::string(1500, 'x') + "\n" + "最後の行";
    PutFile(dir / "評価メモ.txt", memo);
    ProcessResult run = RunSecond(dir.path(), {"reader", "1"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // The memo reaches the output and the copy whole, even though it was read in pieces.
    EXPECT_NE(run.output.find("\naaaa\n" + memo + "\n\nread end.\n"), std::string::npos);
    EXPECT_EQ(ReadFileText(dir / "memo.txt"), memo);
}

// Typed at the terminal: the number 0 keeps the menu interactive.
TEST(FileReaderTest, InteractiveRunLogsAndEchoesTheTypedWords)
{
    TempDir dir;
    PutFile(dir / "評価メモ.txt", MEMO);
    // Each pair waits for its prompt text and then types the answer. "0" at the number prompt
    // keeps the later menus asking.
    ProcessResult run = TypeSecond(dir.path(), {"--no-keys", "reader", "0"},
                                   {{"99999", "0\n"},
                                    {"aaaa", "ignored.txt\n"},
                                    {"read end.", "w1  w2\n"},
                                    {"エンターを押してください", "\n"},
                                    {"保存する画像名を入力", "pic\n"},
                                    {"読みたいファイル名を入力", "data.txt\n"},
                                    {"並び替えるなら", "-1\n"},
                                    {"input num", "3\n"}});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // The typed line is echoed, then each word on a line of its own. The double blank gives no
    // empty word.
    EXPECT_NE(run.output.find("read end.\nw1  w2\nw1\nw2\n[0]"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("name=pic\n"), std::string::npos);
    EXPECT_NE(run.output.find("i=3\nその他 3\n"), std::string::npos);
    // The second log stream is closed by the sort menu; the first at exit.
    EXPECT_EQ(ReadFileText(dir / "all.xls"), MEMO + "64\n@\nc=0\n");
    EXPECT_EQ(ReadFileText(dir / "memo.txt"), MEMO);
    EXPECT_EQ(ReadFileText(dir / "mtf.csv"), "");
    // The image name typed makes no file.
    EXPECT_FALSE(FileExists(dir / "pic.jpg"));
}

TEST(FileReaderTest, TypingOneAtTheNumberPromptReadsNothingMore)
{
    TempDir dir;
    // Typing "1" at the number prompt makes the later menus use their defaults, the name all.xls
    // and the number 0, without waiting for input.
    ProcessResult run = TypeSecond(dir.path(), {"reader", "0"}, {{"99999", "1\n"}});
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.output.find("name=all.xls\n"), std::string::npos);
    EXPECT_NE(run.output.find("input num(omit=1)\ni=0\n"), std::string::npos);
}

TEST(FileReaderTest, EndOfInputAtEveryPrompt)
{
    TempDir dir;
    PutFile(dir / "評価メモ.txt", MEMO);
    // No input at all, so every prompt meets end of input.
    ProcessResult run = RunSecond(dir.path(), {"reader", "0"}, "", true);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_NE(run.output.find("OK!()\n"), std::string::npos);
    // The memo file is only read, never rewritten.
    EXPECT_EQ(ReadFileText(dir / "評価メモ.txt"), MEMO);
}

}  // namespace
