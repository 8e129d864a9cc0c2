// The toolkit's startup steps with a person at a terminal, and with input
// that ends early or makes no sense.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "runner_support.h"

namespace fs = std::filesystem;

namespace {

std::string Unix(std::string text)
{
    // Terminal output ends its lines in "\r\n". Removing each "\r" lets the checks use plain "\n".
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
        text.erase(at, 1);
    return text;
}

// --- a person at a terminal -----------------------------------------------------

ProcessResult RunTyped(const std::string& dir, const std::vector<TypedInput>& typed)
{
    ProcessOptions options;
    options.args = {STEPS_RUNNER, "exercises"};
    options.workDir = dir;
    // The typed prompts are matched against the raw terminal output, so they keep their "\r\n"
    // line ends.
    ProcessResult run = RunOnTerminal(options, typed);
    run.output = Unix(run.output);
    return run;
}

// Every question answered, the memory demonstration asked for, the buffers
// released and shown, and the type exercise done twice.
TEST(Interactive, EveryQuestionAnsweredWithRepeatedTypeExercise)
{
    TempDir dir;
    WriteFileText(dir / "all.xls", THREE_LINE_TABLE);
    // An empty prompt types the command line at once. Each later answer waits for the text just
    // before its question.
    ProcessResult run = RunTyped(
        dir.path(), {
                        {"", "all.xls 1 2 x y\n"},
                        {"2626K or 他)", "2626K\n"},
                        {"エンターで次ね(読込書込)", "\n"},
                        {"エンターで次(読込1,2)", "\n"},
                        {"解放のその１？ j or other / →", "j\n"},
                        {"表示？ 0 or other / → ", "0\n"},
                        {"エンターで次(ソート)", "\n"},
                        {"dummy = 0\r\ni=0\r\n", "k1\nk2\nk3\nk4\nk5\nb\ns\n"},
                        {"g＝", "gg\n2.5\n"},
                        {"i=0\r\nh＝", "h\n"},
                        {"b(double)入力＞", "3.25\n"},
                        {"*c)＞", "anything\n"},
                        {"d(unsigned long int)入力＞", "5 3\n"},
                        {"1回目：", "abc\n"},
                        {"abc\r\nerror\r\n数字を1回入力しまちょうｗ＞1回目：", "0\n"},
                        {"0\r\nerror\r\n数字を1回入力しまちょうｗ＞1回目：", "42\n"},
                        {"他　", "1\n"},
                        {"他　1\r\n\r\ni=0\r\n", "q1\nq2\nq3\nq4\nq5\nqb\nqs\n"},
                        {"qs\r\ni=0\r\n色々", "gg2\n7.5\n"},
                        {"7.5\r\ni=0\r\nh＝", "z\n"},
                        {"z\r\ni=0", "1.5\n"},
                        {"1.5\r\ni=0", "x\n"},
                        {"x\r\n(int)c[i]", "9 9\n"},
                        {"9 9\r\nf『", "7\n"},
                        {"7\r\n\r\nあなたが", "2\n"},
                        {"ソート終わり", "word\n"},
                    });
    const std::string& out = run.output;
    ASSERT_TRUE(Clean(run)) << out;
    // The command "2626K" appears twice, once as typed and once as echoed, and the value dump
    // follows it.
    EXPECT_NE(out.find("flg=0\nコマンドを入力してくださいよ(メモリの破壊？2626K or 他)\n2626K\n2626K\nd="), std::string::npos);
    EXPECT_NE(out.find("all.xls:1行3列目文字が入っています。\nall.xls:2行2列目文字が入っています。\n"), std::string::npos);
    EXPECT_EQ(out.find("argument error."), std::string::npos);
    EXPECT_NE(out.find("f     d=   0 c="), std::string::npos);  // released before the dump
    // Both "abc" and "0" are refused with "error" before 42 is taken.
    EXPECT_EQ(Count(out, "error\n数字を"), 2);
    EXPECT_NE(out.find("あなたが 1回目に打った数字は42です。"), std::string::npos);
    EXPECT_NE(out.find("あなたが 1回目に打った数字は7です。"), std::string::npos);
    EXPECT_NE(out.find("b=\t3.250000(％lf)"), std::string::npos);
    EXPECT_NE(out.find("b=\t1.500000(％lf)"), std::string::npos);
    EXPECT_NE(out.find("e『　6　』"), std::string::npos);
    EXPECT_NE(out.find("e『　0　』"), std::string::npos);
    // Each check of this kind expects one line from each of the two rounds of the type exercise.
    EXPECT_EQ(Count(out, "(int)c[i]&i=         0\t"), 2);
    EXPECT_EQ(Count(out, "c[i]*c[i]  =\t0\t"), 2);
    // The farewell is printed once only, after the second round ends the exercise.
    EXPECT_EQ(Count(out, "バイバイ"), 1);
    // The dictionary lists the typed items in order.
    EXPECT_NE(out.find("1 all.xls\n2 1\n3 2\n4 x\n5 y\nnumber=1"), std::string::npos);
    // The files "1" and "2" are named by the list, and the test fixes their sizes.
    EXPECT_EQ(ReadFileText(dir / "1").size(), 2u * 768);
    EXPECT_EQ(ReadFileText(dir / "2").size(), 2u * 256);
}

// "exit" leaves no list: the flag is asked for, the count check fails and
// waits for one key, which is not echoed.
TEST(Interactive, ExitGivesAnEmptyList)
{
    TempDir dir;
    ProcessResult run = RunTyped(dir.path(), {
                                                 {"", "exit\n"},
                                                 {"omit？1 or other　/　", "1\n"},
                                                 {"argument error.", "k"},
                                                 {"dummy = 0\r\ni=0\r\n", "1\n2\n3\n4\n5\n6\n7\n"},
                                                 {"ソート終わり", "w\n"},
                                             });
    const std::string& out = run.output;
    ASSERT_TRUE(Clean(run)) << out;
    // With an empty list, no argument is echoed.
    EXPECT_EQ(out.find("argc = "), std::string::npos);
    EXPECT_NE(out.find("1\nflg=1\n2626K\nd="), std::string::npos);
    EXPECT_NE(out.find("argument error.\nnot found.\ntemp=0\n"), std::string::npos);
    EXPECT_NE(out.find("あなたが 1回目に打った数字は8です。"), std::string::npos);
    // Nothing is written into the folder.
    EXPECT_TRUE(FolderEntries(dir.path()).empty());
}

// Four items ending in "less": argument error, no scan; the answers other than
// "j" and "0" keep the streams and skip the dump; then the input ends.
TEST(Interactive, FourItemsEndingInLessThenEndOfInput)
{
    TempDir dir;
    WriteFileText(dir / "all.xls", THREE_LINE_TABLE);
    ProcessResult run = RunTyped(dir.path(), {
                                                 {"", "all.xls 1 2 less\n"},
                                                 {"2626K or 他)", "x\n"},
                                                 {"エンターで次ね(読込書込)", "\n"},
                                                 {"argument error.", "k"},
                                                 {"エンターで次(読込1,2)", "\n"},
                                                 {"解放のその１？ j or other / →", "n\n"},
                                                 {"表示？ 0 or other / → ", "n\n"},
                                                 {"エンターで次(ソート)", "\n"},
                                                 {"dummy = 0\r\ni=0\r\n", "\x04"},
                                             });
    const std::string& out = run.output;
    ASSERT_TRUE(Clean(run)) << out;
    // A command other than 2626K is echoed, and no value dump follows it.
    EXPECT_NE(out.find("x\nx\n"), std::string::npos);
    EXPECT_EQ(out.find("\nd="), std::string::npos);
    EXPECT_NE(out.find("argument error.\nエンターで次(読込1,2)\n"), std::string::npos);
    // After the argument error, the table is not scanned even though all.xls exists.
    EXPECT_EQ(out.find("列目文字"), std::string::npos);
    EXPECT_EQ(out.find("szbuf d="), std::string::npos);
    EXPECT_NE(out.find("1回目！szbuf = 110\nj\t  = 110\n"), std::string::npos);  // both answers "n" stay
    EXPECT_NE(out.find("あなたが 1回目に打った数字は8です。"), std::string::npos);
    EXPECT_NE(out.find("1 all.xls\n2 1\n3 2\n4 less\nnumber=1"), std::string::npos);
    // The two output files are still created, but stay empty.
    EXPECT_EQ(ReadFileText(dir / "1"), "");
    EXPECT_EQ(ReadFileText(dir / "2"), "");
}

// "%ld" is the design's 32-bit long: -1 and -2 typed as f and d show as such.
TEST(Interactive, UnsignedValuesShowAsThirtyTwoBitLong)
{
    TempDir dir;
    ProcessResult run = RunTyped(dir.path(), {
                                                 {"", "a b\n"},
                                                 {"2626K or 他)", "x\n"},
                                                 {"エンターで次ね(読込書込)", "\n"},
                                                 {"argument error.", "k"},
                                                 {"エンターで次(読込1,2)", "\n"},
                                                 {"解放のその１？ j or other / →", "n\n"},
                                                 {"表示？ 0 or other / → ", "n\n"},
                                                 {"エンターで次(ソート)", "\n"},
                                                 {"dummy = 0\r\ni=0\r\n", "k1\nk2\nk3\nk4\nk5\nb\ns\n"},
                                                 {"g＝", "gg\n2.5\n"},
                                                 {"i=0\r\nh＝", "h\n"},
                                                 {"b(double)入力＞", "1\n"},
                                                 {"*c)＞", "x\n"},
                                                 {"d(unsigned long int)入力＞", "-1 -2\n"},
                                                 {"1回目：", "3\n"},
                                                 {"他　", "2\n"},
                                                 {"ソート終わり", "w\n"},
                                             });
    const std::string& out = run.output;
    ASSERT_TRUE(Clean(run)) << out;
    // f and d come back as the signed values typed, and e shows 1.
    EXPECT_NE(out.find("f『　-1　』(％d)　[^]　d『　-2　』(％ld) = (unsigned)e『　1　』(％ld)\n"), std::string::npos)
        << out;
}

// --- bad input ------------------------------------------------------------------

// The input ends before the display question: the command "0" typed earlier
// is still in the buffer, but no answer is no "0" and nothing is dumped.
TEST(BadInput, EndOfInputAtTheDisplayQuestionDumpsNothing)
{
    TempDir dir;
    // The "0" is taken as the command, so the display question later meets end of input.
    ProcessResult run = RunPiped({STEPS_RUNNER, "exercises"}, dir.path(), "x y\n0\n");
    ASSERT_TRUE(Clean(run));
    EXPECT_NE(run.output.find("コマンドを入力してくださいよ(メモリの破壊？2626K or 他)\n0\n"), std::string::npos);
    // The question is followed at once by the next prompt, with no answer line.
    EXPECT_NE(run.output.find("表示？ 0 or other / → エンターで次(ソート)\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("szbuf d="), std::string::npos);
}


TEST(BadInput, EndOfInputAtEveryQuestion)
{
    TempDir dir;
    // With no input at all, every read meets end of input. The defaults then run the whole way
    // through.
    ProcessResult run = RunPiped({STEPS_RUNNER, "exercises"}, dir.path());
    ASSERT_TRUE(Clean(run));
    EXPECT_NE(run.output.find("flg=0\nコマンドを入力してくださいよ(メモリの破壊？2626K or 他)\n\n"), std::string::npos);
    EXPECT_NE(run.output.find("argument error.\nnot found.\n"), std::string::npos);
    EXPECT_NE(run.output.find("あなたが 1回目に打った数字は8です。"), std::string::npos);
    EXPECT_NE(run.output.find("ソート終わり\n"), std::string::npos);
    EXPECT_TRUE(FolderEntries(dir.path()).empty());
}

// Overlong lines of arbitrary bytes at every question: the run ends, intact.
TEST(BadInput, OverlongBinaryLines)
{
    // Fixed seeds keep each byte stream the same from run to run. Each one has 60 lines of up to
    // 4999 arbitrary bytes after a valid list.
    for (unsigned seed = 1; seed <= 4; ++seed) {
        std::mt19937 random(seed);
        std::string input = "all.xls out1 out2 z z\n";
        for (int line = 0; line < 60; ++line) {
            size_t length = random() % 5000;
            for (size_t n = 0; n < length; ++n)
                input += static_cast<char>(random() % 256);
            input += '\n';
        }
        TempDir dir;
        // The table file gets the first 20000 bytes of the same input.
        WriteFileText(dir / "all.xls", input.substr(0, 20000));
        ProcessResult run = RunPiped({STEPS_RUNNER, "exercises"}, dir.path(), input);
        ASSERT_TRUE(Clean(run)) << seed;
        EXPECT_NE(run.output.find("ソート終わり\n"), std::string::npos) << seed;
        // Only the table and the two files named by the list are left in the folder.
        EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"all.xls", "out1", "out2"})) << seed;
    }
}

TEST(BadInput, ReadOnlyWorkFolder)
{
    // Root writes into read-only folders: run the check as nobody instead.
    std::vector<std::string> args;
    if (geteuid() == 0) {
        if (!FileExists("/usr/bin/setpriv"))
            GTEST_SKIP() << "root, and no setpriv to drop that";
        // These uid and gid values stand for nobody, and the groups are cleared so that no group
        // write access remains.
        args = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    for (const char* arg : {STEPS_RUNNER, "check", "0", "all.xls", "1", "2", "|", "less"})
        args.push_back(arg);
    TempDir dir;
    WriteFileText(dir / "all.xls", THREE_LINE_TABLE);
    // Owner and others may read and enter the folder, but nobody may write to it.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    ProcessResult run = RunPiped(args, dir.path());
    ASSERT_TRUE(Clean(run));
    // The table check still reports "not found.", and the run goes on to the type exercise's
    // farewell.
    EXPECT_NE(run.output.find("\n\n aiueo \n\nnot found.\n"), std::string::npos);
    EXPECT_NE(run.output.find("バイバイ"), std::string::npos);
    // Nothing new appears in the folder.
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"all.xls"});
}

}  // namespace
