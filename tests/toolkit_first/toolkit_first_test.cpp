// The toolkit's first half: argument list, table file check, exercises and
// word list entry, each run in a process and folder of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "expected_text.h"
#include "subprocess.h"
#include "toolkit/exercises.h"

namespace fs = std::filesystem;

namespace {

// Three lines, the last without a line end. The check reports a message for each of the first two
// lines and appends blocks for them.
const std::string THREE_LINE_TABLE = "12\n1a\n7";

// <root>/garbage beside <root>/game/bin, as the run-time tree lays them out.
struct RunTree {
    // root is declared before work and start, so it exists when their initialisers build paths
    // from it.
    TempDir root;
    std::string work = root / "garbage";
    std::string start = root / "game/bin";
    RunTree()
    {
        fs::create_directories(work);
        fs::create_directories(start);
    }
};

ProcessResult RunPiped(const std::vector<std::string>& args, const std::string& dir, const std::string& input = "")
{
    // stdin is closed after the input only when there is some.
    ProcessOptions options;
    options.args = args;
    options.workDir = dir;
    options.input = input;
    options.closeStdin = !input.empty();
    return RunProcess(options);
}

// Ended by itself, with exit code 0 (a sanitizer report would change it).
::testing::AssertionResult Clean(const ProcessResult& run)
{
    // A timeout fails on its own. Any other nonzero exit also shows stderr, where a runner or
    // sanitizer report would be.
    if (run.timedOut)
        return ::testing::AssertionFailure() << "timed out";
    if (run.exitCode != 0)
        return ::testing::AssertionFailure() << "exit code " << run.exitCode << "\n" << run.errors;
    return ::testing::AssertionSuccess();
}

// Drops the \r of each \r\n: "a\r\nb\r\n" becomes "a\nb\n". After each erase the search resumes at
// the kept \n.
std::string Unix(std::string text)
{
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
        text.erase(at, 1);
    return text;
}

// Overlapping matches count, since the search resumes one character on: Count("aaa", "aa") is 2.
int Count(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Names are sorted, so comparisons do not depend on the order in which the folder lists them.
std::vector<std::string> FolderEntries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The random number and the last line that repeats it come from one draw.
void ExpectOneRandomNumber(const std::string& output)
{
    // The start value and the last value on the same line must agree.
    size_t at = output.find("number=1 start=");
    ASSERT_NE(at, std::string::npos);
    long start = 0, last = 0;
    ASSERT_EQ(sscanf(output.c_str() + at, "number=1 start=%ld last=%ld", &start, &last), 2);
    EXPECT_EQ(start, last);
    size_t end = output.find("ソート終わり\n", at);
    ASSERT_NE(end, std::string::npos);
    // lineStart lies just after the first line end following the marker, and lastLine is the line
    // end after that. The second line after the marker must be the start number.
    size_t lastLine = output.find('\n', output.find('\n', end + std::string("ソート終わり\n").size()) + 1);
    EXPECT_NE(lastLine, std::string::npos);
    size_t lineStart = output.find('\n', end + std::string("ソート終わり\n").size()) + 1;
    EXPECT_EQ(output.substr(lineStart, lastLine - lineStart), std::to_string(start));
}

// --- the whole driver, output through a pipe ---------------------------------

TEST(ToolkitFirstHalf, GameRunWithoutTablePrintsOmitModeText)
{
    RunTree tree;
    // Mode "0" is run from the start folder with no input. The output must begin with "Plaese
    // wait..." and the omit-mode text for a missing table.
    ProcessResult run = RunPiped({TOOLKIT_RUNNER, "0"}, tree.start);
    ASSERT_TRUE(Clean(run));
    EXPECT_EQ(PrefixMismatch("Plaese wait..." + OmitModeText(TableFile::Missing), run.output), "");
    ExpectOneRandomNumber(run.output);
}

// The number is the C runtime's as designed: 0 to 32767.
TEST(ToolkitFirstHalf, RandomSortDemoNumberHasFifteenBits)
{
    RunTree tree;
    ProcessResult run = RunPiped({TOOLKIT_RUNNER, "0"}, tree.start);
    ASSERT_TRUE(Clean(run));
    size_t at = run.output.find("number=1 start=");
    ASSERT_NE(at, std::string::npos);
    long start = -1;
    ASSERT_EQ(sscanf(run.output.c_str() + at, "number=1 start=%ld", &start), 1);
    EXPECT_GE(start, 0);
    EXPECT_LE(start, 32767);
}

TEST(ToolkitFirstHalf, GameRunWithThreeLineTableReportsTwoLines)
{
    RunTree tree;
    // The table goes into root/garbage, the folder the run picks, not into the start folder.
    WriteFileText(tree.work + "/all.xls", THREE_LINE_TABLE);
    ProcessResult run = RunPiped({TOOLKIT_RUNNER, "0"}, tree.start);
    ASSERT_TRUE(Clean(run));
    EXPECT_EQ(PrefixMismatch("Plaese wait..." + OmitModeText(TableFile::ThreeLines), run.output), "");
}

// Typing the game's list gives the game's run, without "Plaese wait...".
TEST(ToolkitFirstHalf, TypedPagerListMatchesGameRun)
{
    RunTree tree;
    // Mode "1" reads the list from stdin, so the text starts without "Plaese wait...".
    ProcessResult run = RunPiped({TOOLKIT_RUNNER, "1"}, tree.start, "all.xls 1 2 | less\n");
    ASSERT_TRUE(Clean(run));
    EXPECT_EQ(PrefixMismatch(OmitModeText(TableFile::Missing), run.output), "");
}

// The console program enters its own folder first, wherever it is started.
TEST(ToolkitFirstHalf, ConsoleProgramRunsInsideItsTree)
{
    RunTree tree;
    fs::copy_file(TOOLKIT_CLI, tree.start + "/voltarink-toolkit");
    TempDir elsewhere;
    // The copy is started by its full path from an unrelated folder.
    ProcessResult run = RunPiped({tree.start + "/voltarink-toolkit"}, elsewhere.path(), "all.xls 1 2 | less\n");
    ASSERT_TRUE(Clean(run));
    EXPECT_EQ(PrefixMismatch(OmitModeText(TableFile::Missing), run.output), "");
    // Nothing is written where it was started, and the start folder holds only the copied program.
    EXPECT_TRUE(FolderEntries(elsewhere.path()).empty());
    EXPECT_EQ(FolderEntries(tree.start), std::vector<std::string>{"voltarink-toolkit"});
}

// --- work folder selection -----------------------------------------------------

struct FolderCase {
    const char* why;
    std::vector<const char*> folders;  // made under the root
    const char* start;
    const char* expectedWork;
    int expectedResult;
};

TEST(ToolkitFirstHalf, WorkFolderChoice)
{
    // Only the root's "garbage" gives 0; the others are entered with -1, and the start folder
    // itself is the last choice.
    const FolderCase cases[] = {
        {"run-time tree: garbage beside the start folder's parent", {"garbage", "game/bin"}, "game/bin", "garbage", 0},
        {"only a garbage folder beside the start folder", {"game/garbage", "game/bin"}, "game/bin", "game/garbage", -1},
        {"no garbage folder near: the start folder itself", {"game/bin"}, "game/bin", "game/bin", -1},
        {"both: the outer one wins", {"garbage", "game/garbage", "game/bin"}, "game/bin", "garbage", 0},
    };
    for (const FolderCase& c : cases) {
        TempDir root;
        for (const char* folder : c.folders)
            fs::create_directories(root / folder);
        ProcessResult run = RunPiped({FIRST_HALF_RUNNER, "folder"}, root / c.start);
        ASSERT_TRUE(Clean(run)) << c.why;
        std::string expected = "chdir=" + std::to_string(c.expectedResult) + "\ncwd=" +
                               fs::canonical(root / c.expectedWork).string() + "\n";
        // The runner writes its chdir result and the entered folder to stderr, and the two lines
        // must appear together.
        EXPECT_NE(run.errors.find(expected), std::string::npos) << c.why << "\n" << run.errors;
    }
}

// --- the table file check in a process of its own (files before any clean-up) --

TEST(TableCheck, ThreeLineTableAppendsTwoBlocksEach)
{
    TempDir dir;
    WriteFileText(dir / "all.xls", THREE_LINE_TABLE);
    // The list as the game passes it: the table, the outputs 1 and 2, then "|" and "less".
    ProcessResult run = RunPiped({FIRST_HALF_RUNNER, "check", "0", "all.xls", "1", "2", "|", "less"}, dir.path());
    ASSERT_TRUE(Clean(run));
    EXPECT_NE(run.output.find("all.xls:1行3列目文字が入っています。\nall.xls:2行2列目文字が入っています。\ntemp=0\n"),
              std::string::npos);
    // Exactly two such messages for the three table lines.
    EXPECT_EQ(Count(run.output, "列目文字が入っています"), 2);

    std::string first = ReadFileText(dir / "1");
    // File 1 is 1536 bytes, 768 per reported line, made of 512 identical 3-byte records whose last
    // two bytes are zero.
    ASSERT_EQ(first.size(), 2u * 768);
    for (size_t at = 0; at < first.size(); at += 3)
        EXPECT_EQ(first.substr(at, 3), first.substr(0, 3)) << "record at " << at;
    EXPECT_EQ(first.substr(1, 2), std::string(2, '\0'));

    std::string second = ReadFileText(dir / "2");
    // Each block: the line, its terminator, and what the command "2626K" left behind it.
    // Built by resizing: GCC 12 warns falsely (-Wrestrict) on a literal + std::string at -O2.
    std::string rest = "K";
    // 252 bytes: "K" followed by 251 zeros. Each block is therefore 3 + 1 + 252 = 256 bytes.
    rest.resize(252, '\0');
    EXPECT_EQ(second, "12\n" + std::string(1, '\0') + rest + "1a\n" + std::string(1, '\0') + rest);

    // The demonstration stored what it printed.
    int result = 0, pager = 0, value1 = 0, value2 = 0, byte = 0;
    // stderr starts with the five stored values, and all five must parse.
    ASSERT_EQ(sscanf(run.errors.c_str(), "result=%d pager=%d value1=%d value2=%d byte=%d", &result, &pager, &value1,
                     &value2, &byte), 5);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(pager, 1);
    // Each stored value must equal a d= value the run printed.
    EXPECT_NE(run.output.find("2626K\nd=" + std::to_string(value1) + " "), std::string::npos);
    EXPECT_NE(run.output.find("\nd=" + std::to_string(value2) + " "), std::string::npos);
    // No other file is left in the folder.
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"1", "2", "all.xls"}));
}

TEST(TableCheck, MissingTableCreatesEmptyOutputFiles)
{
    TempDir dir;
    ProcessResult run = RunPiped({FIRST_HALF_RUNNER, "check", "1", "all.xls", "1", "2", "|", "less"}, dir.path());
    ASSERT_TRUE(Clean(run));
    // A missing table is reported, and the run goes on to its temp line.
    EXPECT_NE(run.output.find("\n\n aiueo \n\nnot found.\ntemp=0\n"), std::string::npos);
    // Both output files are still created, empty.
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
    // notFound says whether the not-found message is expected. A folder named "1" brings it too,
    // while a folder named "test.exe" does not.
    for (const Case& c : {Case{"table is a folder: not found, as a missing one", "all.xls", true},
                          Case{"first output is a folder", "1", true},
                          Case{"test.exe is a folder", "test.exe", false}}) {
        TempDir dir;
        // Every case except the table-as-folder one has a real table.
        if (std::string(c.folder) != "all.xls")
            WriteFileText(dir / "all.xls", THREE_LINE_TABLE);
        fs::create_directory(dir / c.folder);
        ProcessResult run = RunPiped({FIRST_HALF_RUNNER, "check", "0", "all.xls", "1", "2", "|", "less"}, dir.path());
        ASSERT_TRUE(Clean(run)) << c.why;
        EXPECT_EQ(run.output.find("not found.\n") != std::string::npos, c.notFound) << c.why;
        // Each run reaches its closing message.
        EXPECT_NE(run.output.find("バイバイ"), std::string::npos) << c.why;
    }
}

// Every line of "test.exe" (1023 bytes at most each) prints one number.
TEST(TableCheck, TestFileLinesAndBinaryBytes)
{
    TempDir dir;
    std::string binary = "ab\n";
    // The length is given because the literal starts with a NUL byte, where the const char*
    // constructor would stop.
    binary += std::string("\0\xff\x01", 3) + "\n";
    // 3000 bytes with no line end, longer than one line may be.
    binary += std::string(3000, '\xcc');
    WriteFileText(dir / "test.exe", binary);
    ProcessResult run = RunPiped({FIRST_HALF_RUNNER, "check", "0", "all.xls", "1", "2", "|", "less"}, dir.path());
    ASSERT_TRUE(Clean(run));
    std::string expected = "bufp=0x61 bufs=«INT»\n«INT»\n«INT»\n«INT»\n«INT»\n«INT»\nszbuf d=";
    size_t at = run.output.find("bufp=");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(PrefixMismatch(expected, run.output.substr(at)), "");
}

TEST(TableCheck, EmptyTestFilePrintsNothingAndIsClosed)
{
    TempDir dir;
    // Even an empty test.exe prints bufp and one bufs number before the dumps.
    WriteFileText(dir / "test.exe", "");
    ProcessResult run = RunPiped({FIRST_HALF_RUNNER, "check", "0", "all.xls", "1", "2", "|", "less"}, dir.path());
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
    // No stdin input, and the list holds only the table name.
    ProcessResult run = RunPiped({FIRST_HALF_RUNNER, "check-after-menu", "0", "all.xls"}, dir.path());
    ASSERT_TRUE(Clean(run));
    // The whole output is the screen-clearing escape sequences and the flag prompt, with nothing
    // after them.
    EXPECT_EQ(run.output, "\x1b[2J\x1b[0m\x1b[>5h\x1b[0;0H\x1b[2Jomit？1 or other　/　");
    // stderr begins with a result of -1 and every other stored value zero.
    EXPECT_EQ(run.errors.rfind("result=-1 pager=0 value1=0 value2=0 byte=0\n", 0), 0u) << run.errors;
    EXPECT_TRUE(FolderEntries(dir.path()).empty());
}

// A short list asks for the flag; 2 goes straight to the buffer exercise.
TEST(TableCheck, TypedFlagTwoSkipsToBufferExercise)
{
    TempDir dir;
    // Only the leading 2 of the typed line is taken as the flag.
    ProcessResult run = RunPiped({FIRST_HALF_RUNNER, "check", "0"}, dir.path(), "2 rest of line\n");
    ASSERT_TRUE(Clean(run));
    EXPECT_NE(run.output.find("omit？1 or other　/　flg=2\ntemp=0\n0\n4\nszbuf=0\n"), std::string::npos);
    EXPECT_TRUE(FolderEntries(dir.path()).empty());
}

// "core" as the second item is emptied: it matches nothing and opens nothing.
TEST(TableCheck, CoreItemIsEmptied)
{
    TempDir dir;
    WriteFileText(dir / "all.xls", THREE_LINE_TABLE);
    // "core" in the second place becomes an empty item, so no file 1 is made and only 2 appears
    // beside the table.
    ProcessResult run = RunPiped({FIRST_HALF_RUNNER, "check", "0", "all.xls", "core", "2", "|", "less"}, dir.path());
    ASSERT_TRUE(Clean(run));
    EXPECT_NE(run.output.find("\x1b[2Jomit？1 or other　/　flg=1\n2626K\n"), std::string::npos);
    EXPECT_NE(run.output.find("not found.\n"), std::string::npos);
    EXPECT_NE(run.errors.find("item 2=[]\n"), std::string::npos);
    EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"2", "all.xls"}));
}

// --- word list entry -------------------------------------------------------------

struct AppendCase {
    const char* why;
    std::string input;
    int slots;
    int calls;
    std::string expected;
};

TEST(WordList, AppendObjectCases)
{
    std::string longWords;
    while (longWords.size() < 300)
        longWords += "ab ";
    // The same cases as the toolkit runner's, run through the first-half runner.
    const AppendCase cases[] = {
        {"the game's list", "all.xls 1 2 | less\n", 256, 1, "result=5\n[all.xls]\n[1]\n[2]\n[|]\n[less]\n"},
        {"leading, trailing, repeated blanks", "   a  bc   d   \n", 256, 1, "result=3\n[a]\n[bc]\n[d]\n"},
        {"blanks only", "      \n", 256, 1, "result=0\n"},
        {"tabs are not separators", "a\tb c\t\n", 256, 1, "result=2\n[a\tb]\n[c\t]\n"},
        {"exit", "exit\n", 256, 1, "result=-1\n"},
        {"exit with a blank is a word", "exit \n", 256, 1, "result=1\n[exit]\n"},
        {"end of input", "", 256, 1, "result=0\n"},
        {"end of input after a line without line end", "x y", 256, 2, "result=2\n[x]\n[y]\nresult=0\n"},
        {"overlong line: 255 characters kept, its rest dropped", std::string(300, 'w') + "\nnext\n", 256, 2,
         "result=1\n[" + std::string(255, 'w') + "]\nresult=1\n[next]\n"},
        {"overlong line of words", longWords + "\n", 256, 1, ""},
        {"more words than slots: the rest is dropped", "1 2 3 4 5 6 7 8 9 10 11\n", 8, 1,
         "result=8\n[1]\n[2]\n[3]\n[4]\n[5]\n[6]\n[7]\n[8]\n"},
        {"binary bytes", std::string("\x01\xff \x7f\xcc\n", 6), 256, 1, "result=2\n[\x01\xff]\n[\x7f\xcc]\n"},
    };
    for (const AppendCase& c : cases) {
        TempDir dir;
        ProcessOptions options;
        options.args = {FIRST_HALF_RUNNER, "append", std::to_string(c.slots), std::to_string(c.calls)};
        options.workDir = dir.path();
        options.input = c.input;
        options.closeStdin = !c.input.empty();
        ProcessResult run = RunProcess(options);
        EXPECT_TRUE(Clean(run)) << c.why;
        if (!c.expected.empty())
            EXPECT_EQ(run.output, c.expected) << c.why;
        else
            EXPECT_EQ(run.output.rfind("result=85\n", 0), 0u) << c.why;  // 255 characters: 85 words "ab"
        // No case may leave a file in its folder.
        EXPECT_TRUE(FolderEntries(dir.path()).empty()) << c.why;
    }
}

// A word whose block cannot be allocated: -2, and the words stored before it
// are released, since every caller takes a negative count as an empty list.
TEST(WordList, FailedAllocationReleasesTheStoredWords)
{
    struct Case {
        int allocations;
        const char* expected;
    };
    // Four words are typed; fewer allowed allocations end with -2 and an empty list.
    for (const Case& c : {Case{0, "result=-2 held=0 filled=0\n"}, Case{2, "result=-2 held=0 filled=0\n"},
                          Case{4, "result=4 held=4 filled=4\n"}}) {
        TempDir dir;
        ProcessResult run = RunPiped({FIRST_HALF_RUNNER, "append-failing", std::to_string(c.allocations)},
                                     dir.path(), "aa bb cc dd\n");
        ASSERT_TRUE(Clean(run)) << c.allocations;
        EXPECT_EQ(run.errors, c.expected) << c.allocations;
        EXPECT_EQ(run.output, c.allocations < 4 ? "can't allocate.\n" : "") << c.allocations;
    }
}

TEST(WordList, FreeArgumentListEmptiesTheListOnce)
{
    TempDir dir;
    ProcessResult run = RunPiped({FIRST_HALF_RUNNER, "free"}, dir.path(), "a bb ccc\n");
    ASSERT_TRUE(Clean(run));
    // The second free finds the list already empty and still reports 0.
    EXPECT_EQ(run.errors, "count=3\nresult=0 count=0 filled=0\nresult=0 count=0 filled=0\n");
}

TEST(WordList, FreeArgumentListAfterExitFreesNothing)
{
    TempDir dir;
    ProcessResult run = RunPiped({FIRST_HALF_RUNNER, "free"}, dir.path(), "exit\n");
    ASSERT_TRUE(Clean(run));
    // The -1 count after "exit" frees to the same empty state.
    EXPECT_EQ(run.errors, "count=-1\nresult=0 count=0 filled=0\nresult=0 count=0 filled=0\n");
}

// --- the sort ---------------------------------------------------------------------

TEST(Sort, SortValuesCases)
{
    struct Case {
        const char* why;
        std::vector<int32_t> values;
        std::vector<int32_t> sorted;
    };
    const Case cases[] = {
        {"none", {}, {}},
        {"one", {5}, {5}},
        {"three", {3, 1, 2}, {1, 2, 3}},
        {"equal values", {2, 1, 2, 1}, {1, 1, 2, 2}},
        {"negative", {0, -7, 4}, {-7, 0, 4}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> values = c.values;
        // The empty case passes count 0 and must also return 0.
        EXPECT_EQ(SortValues(values.data(), static_cast<int32_t>(values.size()), 0, CompareValues), 0);
        EXPECT_EQ(values, c.sorted) << c.why;
    }
}

TEST(Sort, CompareValuesWrapsAt32Bits)
{
    // The results are 32-bit wrapping differences: INT32_MIN - 1 gives INT32_MAX, and INT32_MAX -
    // (-1) gives INT32_MIN.
    int32_t low = INT32_MIN, one = 1, high = INT32_MAX, minusOne = -1;
    EXPECT_EQ(CompareValues(&one, &one), 0);
    EXPECT_EQ(CompareValues(&high, &one), INT32_MAX - 1);
    EXPECT_EQ(CompareValues(&low, &one), INT32_MAX);
    EXPECT_EQ(CompareValues(&high, &minusOne), INT32_MIN);
}

// --- a person at a terminal -----------------------------------------------------

ProcessResult RunTyped(const std::string& dir, const std::vector<TypedInput>& typed)
{
    // Runs the exercises on a terminal instead of a pipe, so the program sees interactive input.
    ProcessOptions options;
    options.args = {FIRST_HALF_RUNNER, "exercises"};
    options.workDir = dir;
    ProcessResult run = RunOnTerminal(options, typed);
    // Terminal output carries \r\n line ends, which the awaited texts keep; the assertions run on
    // the converted text.
    run.output = Unix(run.output);
    return run;
}

// Every question answered, the memory demonstration asked for, the buffers
// released and shown, and the type exercise done twice.
TEST(Interactive, EveryQuestionAnsweredWithRepeatedTypeExercise)
{
    TempDir dir;
    WriteFileText(dir / "all.xls", THREE_LINE_TABLE);
    // Each entry pairs text from the program's output with the keys typed once it appears; an
    // empty text sends at once.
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
    EXPECT_NE(out.find("flg=0\nコマンドを入力してくださいよ(メモリの破壊？2626K or 他)\n2626K\n2626K\nd="), std::string::npos);
    EXPECT_NE(out.find("all.xls:1行3列目文字が入っています。\nall.xls:2行2列目文字が入っています。\n"), std::string::npos);
    EXPECT_EQ(out.find("argument error."), std::string::npos);
    EXPECT_NE(out.find("f     d=   0 c="), std::string::npos);  // released before the dump
    // "abc" and "0" are each rejected with one error line before 42 is taken.
    EXPECT_EQ(Count(out, "error\n数字を"), 2);
    EXPECT_NE(out.find("あなたが 1回目に打った数字は42です。"), std::string::npos);
    EXPECT_NE(out.find("あなたが 1回目に打った数字は7です。"), std::string::npos);
    EXPECT_NE(out.find("b=\t3.250000(％lf)"), std::string::npos);
    EXPECT_NE(out.find("b=\t1.500000(％lf)"), std::string::npos);
    EXPECT_NE(out.find("e『　6　』"), std::string::npos);
    EXPECT_NE(out.find("e『　0　』"), std::string::npos);
    // The type exercise runs twice, so its lines appear twice.
    EXPECT_EQ(Count(out, "(int)c[i]&i=         0\t"), 2);
    EXPECT_EQ(Count(out, "c[i]*c[i]  =\t0\t"), 2);
    EXPECT_EQ(Count(out, "バイバイ"), 1);
    // The five typed items are listed, numbered, before the sort demonstration.
    EXPECT_NE(out.find("1 all.xls\n2 1\n3 2\n4 x\n5 y\nnumber=1"), std::string::npos);
    // File 1 gets two 768-byte blocks and file 2 two 256-byte blocks, one of each per reported
    // table line.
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
    // With no list, argc is never printed.
    EXPECT_EQ(out.find("argc = "), std::string::npos);
    EXPECT_NE(out.find("1\nflg=1\n2626K\nd="), std::string::npos);
    EXPECT_NE(out.find("argument error.\nnot found.\ntemp=0\n"), std::string::npos);
    EXPECT_NE(out.find("あなたが 1回目に打った数字は8です。"), std::string::npos);
    // With no table name, no output file is made.
    EXPECT_TRUE(FolderEntries(dir.path()).empty());
}

// Four items ending in "less": argument error, no scan; the answers other than
// "j" and "0" keep the streams and skip the dump; then the input ends.
TEST(Interactive, FourItemsEndingInLessThenEndOfInput)
{
    TempDir dir;
    WriteFileText(dir / "all.xls", THREE_LINE_TABLE);
    // Four items ending in "less": the count check fails, and no table is scanned even though
    // all.xls exists.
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
    // The typed "x" is echoed and printed back, and without "2626K" no d= dump follows.
    EXPECT_NE(out.find("x\nx\n"), std::string::npos);
    EXPECT_EQ(out.find("\nd="), std::string::npos);
    EXPECT_NE(out.find("argument error.\nエンターで次(読込1,2)\n"), std::string::npos);
    EXPECT_EQ(out.find("列目文字"), std::string::npos);
    EXPECT_EQ(out.find("szbuf d="), std::string::npos);
    EXPECT_NE(out.find("1回目！szbuf = 110\nj\t  = 110\n"), std::string::npos);  // both answers "n" stay
    EXPECT_NE(out.find("あなたが 1回目に打った数字は8です。"), std::string::npos);
    EXPECT_NE(out.find("1 all.xls\n2 1\n3 2\n4 less\nnumber=1"), std::string::npos);
    // Both output files exist but stay empty.
    EXPECT_EQ(ReadFileText(dir / "1"), "");
    EXPECT_EQ(ReadFileText(dir / "2"), "");
}

// "%ld" is the design's 32-bit long: -1 and -2 typed as f and d show as such.
TEST(Interactive, UnsignedValuesShowAsThirtyTwoBitLong)
{
    TempDir dir;
    // Two items also fail the count check.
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
    EXPECT_NE(out.find("f『　-1　』(％d)　[^]　d『　-2　』(％ld) = (unsigned)e『　1　』(％ld)\n"), std::string::npos)
        << out;
}

// --- bad input ------------------------------------------------------------------

// The input ends before the display question: the command "0" typed earlier
// is still in the buffer, but no answer is no "0" and nothing is dumped.
TEST(BadInput, EndOfInputAtTheDisplayQuestionDumpsNothing)
{
    TempDir dir;
    ProcessResult run = RunPiped({FIRST_HALF_RUNNER, "exercises"}, dir.path(), "x y\n0\n");
    ASSERT_TRUE(Clean(run));
    EXPECT_NE(run.output.find("コマンドを入力してくださいよ(メモリの破壊？2626K or 他)\n0\n"), std::string::npos);
    EXPECT_NE(run.output.find("表示？ 0 or other / → エンターで次(ソート)\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("szbuf d="), std::string::npos);
}


TEST(BadInput, EndOfInputAtEveryQuestion)
{
    TempDir dir;
    // No input at all: every question gets end of input, and the run still ends cleanly.
    ProcessResult run = RunPiped({FIRST_HALF_RUNNER, "exercises"}, dir.path());
    ASSERT_TRUE(Clean(run));
    EXPECT_NE(run.output.find("flg=0\nコマンドを入力してくださいよ(メモリの破壊？2626K or 他)\n\n"), std::string::npos);
    EXPECT_NE(run.output.find("argument error.\nnot found.\n"), std::string::npos);
    EXPECT_NE(run.output.find("あなたが 1回目に打った数字は8です。"), std::string::npos);
    EXPECT_NE(run.output.find("ソート終わり\n"), std::string::npos);
    // No list reached the table check, so no file is made.
    EXPECT_TRUE(FolderEntries(dir.path()).empty());
}

// Overlong lines of arbitrary bytes at every question: the run ends, intact.
TEST(BadInput, OverlongBinaryLines)
{
    // Four fixed seeds give repeatable inputs.
    for (unsigned seed = 1; seed <= 4; ++seed) {
        std::mt19937 random(seed);
        std::string input = "all.xls out1 out2 z z\n";
        for (int line = 0; line < 60; ++line) {
            // Up to 4999 random bytes per line, and random newline bytes split these lines
            // further.
            size_t length = random() % 5000;
            for (size_t n = 0; n < length; ++n)
                input += static_cast<char>(random() % 256);
            input += '\n';
        }
        TempDir dir;
        // The table is the first 20000 bytes of that same input.
        WriteFileText(dir / "all.xls", input.substr(0, 20000));
        ProcessResult run = RunPiped({FIRST_HALF_RUNNER, "exercises"}, dir.path(), input);
        ASSERT_TRUE(Clean(run)) << seed;
        EXPECT_NE(run.output.find("ソート終わり\n"), std::string::npos) << seed;
        // The outputs are named by the first line's items, out1 and out2, and nothing else is
        // created.
        EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"all.xls", "out1", "out2"})) << seed;
    }
}

TEST(BadInput, ReadOnlyWorkFolder)
{
    // Root writes into read-only folders: run the check as nobody instead.
    std::vector<std::string> args;
    // Root is not held back by the folder's permission bits, so the run moves to uid and gid 65534
    // with no extra groups.
    if (geteuid() == 0) {
        if (!FileExists("/usr/bin/setpriv"))
            GTEST_SKIP() << "root, and no setpriv to drop that";
        args = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    }
    for (const char* arg : {FIRST_HALF_RUNNER, "check", "0", "all.xls", "1", "2", "|", "less"})
        args.push_back(arg);
    TempDir dir;
    WriteFileText(dir / "all.xls", THREE_LINE_TABLE);
    // permissions replaces every bit. Owner and others may read and enter, nobody may write, and
    // the group gets nothing.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    ProcessResult run = RunPiped(args, dir.path());
    ASSERT_TRUE(Clean(run));
    // Although all.xls is present and readable, not found is reported, and the run still reaches
    // its closing message.
    EXPECT_NE(run.output.find("\n\n aiueo \n\nnot found.\n"), std::string::npos);
    EXPECT_NE(run.output.find("バイバイ"), std::string::npos);
    // Nothing was created in the read-only folder.
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"all.xls"});
}

}  // namespace
