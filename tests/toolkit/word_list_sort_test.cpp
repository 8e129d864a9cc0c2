// The word list the toolkit's startup steps type into, and the sort of its
// values.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runner_support.h"
#include "toolkit/exercises.h"

namespace {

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
    // Appending "ab " until the length reaches 300 stops after exactly 100 repeats. The line is
    // 300 characters plus its line end, more than the 255 that are kept.
    std::string longWords;
    while (longWords.size() < 300)
        longWords += "ab ";
    // Each case runs in a process and folder of its own. slots is the list's capacity and calls is
    // how many lines the runner reads. An empty expected string selects the prefix check below
    // instead of a full comparison.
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
        options.args = {STEPS_RUNNER, "append", std::to_string(c.slots), std::to_string(c.calls)};
        options.workDir = dir.path();
        options.input = c.input;
        // Only a nonempty input asks for stdin to be closed after it is sent; the empty "end of
        // input" case is left to RunProcess as it stands.
        options.closeStdin = !c.input.empty();
        ProcessResult run = RunProcess(options);
        EXPECT_TRUE(Clean(run)) << c.why;
        // The overlong line of words has no spelled-out expectation, so only its leading count
        // line is checked.
        if (!c.expected.empty())
            EXPECT_EQ(run.output, c.expected) << c.why;
        else
            EXPECT_EQ(run.output.rfind("result=85\n", 0), 0u) << c.why;  // 255 characters: 85 words "ab"
        // No case may leave a file behind in its run's folder.
        EXPECT_TRUE(FolderEntries(dir.path()).empty()) << c.why;
    }
}

// A word whose block cannot be allocated: -2, and the words stored before it
// are released, since every caller takes a negative count as an empty list.
TEST(WordList, FailedAllocationReleasesTheStoredWords)
{
    // allocations is how many word blocks the runner lets succeed. Four words are typed, so 0 and
    // 2 fail partway through the line and 4 covers them all.
    struct Case {
        int allocations;
        const char* expected;
    };
    for (const Case& c : {Case{0, "result=-2 held=0 filled=0\n"}, Case{2, "result=-2 held=0 filled=0\n"},
                          Case{4, "result=4 held=4 filled=4\n"}}) {
        TempDir dir;
        ProcessResult run = RunPiped({STEPS_RUNNER, "append-failing", std::to_string(c.allocations)},
                                     dir.path(), "aa bb cc dd\n");
        ASSERT_TRUE(Clean(run)) << c.allocations;
        EXPECT_EQ(run.errors, c.expected) << c.allocations;
        // The failure message reaches stdout only when an allocation was refused, that is for
        // fewer than 4 allowed.
        EXPECT_EQ(run.output, c.allocations < 4 ? "can't allocate.\n" : "") << c.allocations;
    }
}

TEST(WordList, FreeArgumentListEmptiesTheListOnce)
{
    TempDir dir;
    ProcessResult run = RunPiped({STEPS_RUNNER, "free"}, dir.path(), "a bb ccc\n");
    ASSERT_TRUE(Clean(run));
    // The list is freed twice. The first call empties the three words; the second finds the list
    // already empty and still reports result 0, count 0.
    EXPECT_EQ(run.errors, "count=3\nresult=0 count=0 filled=0\nresult=0 count=0 filled=0\n");
}

TEST(WordList, FreeArgumentListAfterExitFreesNothing)
{
    TempDir dir;
    ProcessResult run = RunPiped({STEPS_RUNNER, "free"}, dir.path(), "exit\n");
    ASSERT_TRUE(Clean(run));
    // After "exit" the count is -1, and freeing that list once or twice reports the same empty
    // state as a freed one.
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
        // Every case must return 0, including the empty one with count 0, and leave the values in
        // ascending order.
        EXPECT_EQ(SortValues(values.data(), static_cast<int32_t>(values.size()), 0, CompareValues), 0);
        EXPECT_EQ(values, c.sorted) << c.why;
    }
}

TEST(Sort, CompareValuesWrapsAt32Bits)
{
    // The results follow 32-bit wrapping subtraction of the second value from the first. INT32_MAX
    // - 1 stays INT32_MAX - 1, INT32_MIN - 1 wraps to INT32_MAX, and INT32_MAX - (-1) wraps to
    // INT32_MIN.
    int32_t low = INT32_MIN, one = 1, high = INT32_MAX, minusOne = -1;
    EXPECT_EQ(CompareValues(&one, &one), 0);
    EXPECT_EQ(CompareValues(&high, &one), INT32_MAX - 1);
    EXPECT_EQ(CompareValues(&low, &one), INT32_MAX);
    EXPECT_EQ(CompareValues(&high, &minusOne), INT32_MIN);
}

}  // namespace
