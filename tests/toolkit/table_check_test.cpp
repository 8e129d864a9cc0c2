// The table file check of the toolkit's startup steps, in a process of its
// own so that the files are seen before any clean-up.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "expected_text.h"
#include "runner_support.h"

namespace fs = std::filesystem;

namespace {

// --- the table file check in a process of its own (files before any clean-up) --

TEST(TableCheck, ThreeLineTableAppendsTwoBlocksEach)
{
    TempDir dir;
    WriteFileText(dir / "all.xls", THREE_LINE_TABLE);
    ProcessResult run = RunPiped({STEPS_RUNNER, "check", "0", "all.xls", "1", "2", "|", "less"}, dir.path());
    ASSERT_TRUE(Clean(run));
    EXPECT_NE(run.output.find("all.xls:1行3列目文字が入っています。\nall.xls:2行2列目文字が入っています。\ntemp=0\n"),
              std::string::npos);
    EXPECT_EQ(Count(run.output, "列目文字が入っています"), 2);

    std::string first = ReadFileText(dir / "1");
    ASSERT_EQ(first.size(), 2u * 768);
    for (size_t at = 0; at < first.size(); at += 3)
        EXPECT_EQ(first.substr(at, 3), first.substr(0, 3)) << "record at " << at;
    EXPECT_EQ(first.substr(1, 2), std::string(2, '\0'));

    std::string second = ReadFileText(dir / "2");
    // Each block: the line, its terminator, and what the command "2626K" left behind it.
    // Built by resizing: GCC 12 warns falsely (-Wrestrict) on a literal + std::string at -O2.
    std::string rest = "K";
    rest.resize(252, '\0');
    EXPECT_EQ(second, "12\n" + std::string(1, '\0') + rest + "1a\n" + std::string(1, '\0') + rest);

    // The demonstration stored what it printed.
    int result = 0, pager = 0, value1 = 0, value2 = 0, byte = 0;
    ASSERT_EQ(sscanf(run.errors.c_str(), "result=%d pager=%d value1=%d value2=%d byte=%d", &result, &pager, &value1,
                     &value2, &byte), 5);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(pager, 1);
    EXPECT_NE(run.output.find("2626K\nd=" + std::to_string(value1) + " "), std::string::npos);
    EXPECT_NE(run.output.find("\nd=" + std::to_string(value2) + " "), std::string::npos);
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"1", "2", "all.xls"}));
}

TEST(TableCheck, MissingTableCreatesEmptyOutputFiles)
{
    TempDir dir;
    ProcessResult run = RunPiped({STEPS_RUNNER, "check", "1", "all.xls", "1", "2", "|", "less"}, dir.path());
    ASSERT_TRUE(Clean(run));
    EXPECT_NE(run.output.find("\n\n aiueo \n\nnot found.\ntemp=0\n"), std::string::npos);
    EXPECT_EQ(ReadFileText(dir / "1"), "");
    EXPECT_EQ(ReadFileText(dir / "2"), "");
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"1", "2"}));
}

// Unopenable names: each run goes on to its end, nothing is appended.
TEST(TableCheck, FoldersInPlaceOfFiles)
{
    struct Case {
        const char* why;
        const char* folder;
        bool notFound;
    };
    for (const Case& c : {Case{"table is a folder: not found, as a missing one", "all.xls", true},
                          Case{"first output is a folder", "1", true},
                          Case{"test.exe is a folder", "test.exe", false}}) {
        TempDir dir;
        if (std::string(c.folder) != "all.xls")
            WriteFileText(dir / "all.xls", THREE_LINE_TABLE);
        fs::create_directory(dir / c.folder);
        ProcessResult run = RunPiped({STEPS_RUNNER, "check", "0", "all.xls", "1", "2", "|", "less"}, dir.path());
        ASSERT_TRUE(Clean(run)) << c.why;
        EXPECT_EQ(run.output.find("not found.\n") != std::string::npos, c.notFound) << c.why;
        EXPECT_NE(run.output.find("バイバイ"), std::string::npos) << c.why;
    }
}

// Every line of "test.exe" (1023 bytes at most each) prints one number.
TEST(TableCheck, TestFileLinesAndBinaryBytes)
{
    TempDir dir;
    std::string binary = "ab\n";
    binary += std::string("\0\xff\x01", 3) + "\n";
    binary += std::string(3000, '\xcc');
    WriteFileText(dir / "test.exe", binary);
    ProcessResult run = RunPiped({STEPS_RUNNER, "check", "0", "all.xls", "1", "2", "|", "less"}, dir.path());
    ASSERT_TRUE(Clean(run));
    std::string expected = "bufp=0x61 bufs=«INT»\n«INT»\n«INT»\n«INT»\n«INT»\n«INT»\nszbuf d=";
    size_t at = run.output.find("bufp=");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(PrefixMismatch(expected, run.output.substr(at)), "");
}

TEST(TableCheck, EmptyTestFilePrintsNothingAndIsClosed)
{
    TempDir dir;
    WriteFileText(dir / "test.exe", "");
    ProcessResult run = RunPiped({STEPS_RUNNER, "check", "0", "all.xls", "1", "2", "|", "less"}, dir.path());
    ASSERT_TRUE(Clean(run));
    size_t at = run.output.find("bufp=");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(PrefixMismatch("bufp=0x61 bufs=«INT»\nszbuf d=«INT» c=«BYTE» f=«FLOAT» lu=«INT» s=«INT» x=«HEX» p=«PTR»\n"
                             "j     d=«INT» c=«BYTE» f=«FLOAT» lu=«INT» s=«INT» x=«HEX» p=«PTR»\n"
                             "dummy d=«INT» c=«BYTE» f=«FLOAT» lu=«INT» s=«INT» x=«HEX» p=«PTR»\n"
                             "f     d=   0 c=",
                             run.output.substr(at)),
              "");
}

TEST(TableCheck, AfterTestMenuShortListStopsAtOnce)
{
    TempDir dir;
    ProcessResult run = RunPiped({STEPS_RUNNER, "check-after-menu", "0", "all.xls"}, dir.path());
    ASSERT_TRUE(Clean(run));
    EXPECT_EQ(run.output, "\x1b[2J\x1b[0m\x1b[>5h\x1b[0;0H\x1b[2Jomit？1 or other　/　");
    EXPECT_EQ(run.errors.rfind("result=-1 pager=0 value1=0 value2=0 byte=0\n", 0), 0u) << run.errors;
    EXPECT_TRUE(FolderEntries(dir.path()).empty());
}

// A short list asks for the flag; 2 goes straight to the buffer exercise.
TEST(TableCheck, TypedFlagTwoSkipsToBufferExercise)
{
    TempDir dir;
    ProcessResult run = RunPiped({STEPS_RUNNER, "check", "0"}, dir.path(), "2 rest of line\n");
    ASSERT_TRUE(Clean(run));
    EXPECT_NE(run.output.find("omit？1 or other　/　flg=2\ntemp=0\n0\n4\nszbuf=0\n"), std::string::npos);
    EXPECT_TRUE(FolderEntries(dir.path()).empty());
}

// "core" as the second item is emptied: it matches nothing and opens nothing.
TEST(TableCheck, CoreItemIsEmptied)
{
    TempDir dir;
    WriteFileText(dir / "all.xls", THREE_LINE_TABLE);
    ProcessResult run = RunPiped({STEPS_RUNNER, "check", "0", "all.xls", "core", "2", "|", "less"}, dir.path());
    ASSERT_TRUE(Clean(run));
    EXPECT_NE(run.output.find("\x1b[2Jomit？1 or other　/　flg=1\n2626K\n"), std::string::npos);
    EXPECT_NE(run.output.find("not found.\n"), std::string::npos);
    EXPECT_NE(run.errors.find("item 2=[]\n"), std::string::npos);
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"2", "all.xls"}));
}

}  // namespace
