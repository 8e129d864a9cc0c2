// The dictionary: its hash, its table of the built-in words, and its prompt.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "runner_support.h"
#include "toolkit/dictionary.h"
#include "toolkit/motion/hash_map.h"

namespace {

// The bucket is the sum of the word's bytes as signed chars, taken as an unsigned 32-bit value
// modulo 13. For example, "hack" sums to 104+97+99+107 = 407, and 407 % 13 = 4. The single byte
// 0xFF sums to -1, which wraps to 0xFFFFFFFF.
TEST(WordHashTest, SumsSignedBytesAndReducesUnsigned)
{
    struct Case {
        const char* word;
        int32_t bucket;
    } cases[] = {
        {"programing", 12}, {"hack", 4}, {"network", 11}, {"buffer", 10}, {"bufferin", 4},
        {"abc", 8},
        {"", 0},
        {"りんご", 1},  // its UTF-8 bytes sum to -801
        {"\xff", static_cast<int32_t>(0xFFFFFFFFu % 13u)},
    };
    for (const Case& c : cases) {
        WordPair pair{c.word, ""};
        EXPECT_EQ(WordHash(&pair), c.bucket) << c.word;
    }
}

// Row 5 has empty English and Japanese; the table setup below stops at that empty English.
TEST(WordListTest, HoldsFiveWordsAndATerminatorRow)
{
    const char* words[] = {"programing", "hack", "network", "buffer", "bufferin"};
    for (int i = 0; i < 5; ++i)
        EXPECT_STREQ(g_wordList[i].english, words[i]);
    EXPECT_STREQ(g_wordList[4].japanese, "の半分は優しさでできています。");
    EXPECT_STREQ(g_wordList[5].english, "");
    EXPECT_STREQ(g_wordList[5].japanese, "");
}

class DictionaryTableTest : public ::testing::Test {
protected:
    // Inserts every g_wordList row up to the empty terminator, and each must be newly stored.
    void SetUp() override
    {
        table = HashMapCreate(DICTIONARY_TABLE_SIZE, WordHash, WordCompare);
        ASSERT_NE(table, nullptr);
        for (const WordPair* row = g_wordList; row->english[0] != '\0'; ++row)
            ASSERT_EQ(HashMapInsert(table, row), HASHMAP_STORED) << row->english;
    }
    void TearDown() override { HashMapFree(table); }
    // The probe has empty Japanese, yet finds stored rows that have a gloss, so lookup matches on
    // the English alone.
    const WordPair* Find(const char* word)
    {
        WordPair probe{word, ""};
        return static_cast<const WordPair*>(HashMapFind(table, &probe));
    }
    HashMap* table = nullptr;
};

// "bufferin" sums to 849, and 849 % 13 = 4, the same bucket as "hack" (407). The first one
// inserted sits in the bucket node itself, and the later one is chained after it.
TEST_F(DictionaryTableTest, HackAndBufferinShareBucketFour)
{
    const HashNode& bucket = table->buckets[4];
    EXPECT_EQ(bucket.entry, &g_wordList[1]);
    ASSERT_NE(bucket.next, nullptr);
    EXPECT_EQ(bucket.next->entry, &g_wordList[4]);
    EXPECT_EQ(bucket.next->next, nullptr);
}

// Each miss differs from a stored key only by case, a trailing space, a missing or extra letter,
// or is absent entirely.
TEST_F(DictionaryTableTest, FindsEveryWordAndOnlyExactKeys)
{
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Find(g_wordList[i].english), &g_wordList[i]);
    for (const char* miss : {"Hack", "hack ", "c", "C", "", "りんご", "buffe", "bufferinn"})
        EXPECT_EQ(Find(miss), nullptr) << miss;
}

// The duplicate is refused and the stored row is kept: lookup still returns the original, not the
// new gloss.
TEST_F(DictionaryTableTest, SecondRecordWithAStoredKeyIsRefused)
{
    WordPair again{"hack", "another gloss"};
    EXPECT_EQ(HashMapInsert(table, &again), HASHMAP_DUPLICATE);
    EXPECT_EQ(Find("hack"), &g_wordList[1]);
}

// The answers, in order, to what was typed at the prompt.
std::vector<std::string> Answers(const std::string& output)
{
    std::vector<std::string> answers;
    std::istringstream lines(output.substr(0, output.find("ハッシュマップ終わり")));
    for (std::string line; std::getline(lines, line);) {
        size_t at = line.find("Japanese> ");
        if (at != std::string::npos)
            answers.push_back(line.substr(at));
        else if (line.find("NOT FOUND") != std::string::npos)
            answers.push_back("NOT FOUND");
    }
    return answers;
}

// Only capital C ends the loop, so lowercase "c" is simply not found. Input is read in pieces of
// at most 255 characters, so the 300-character line gives two misses. "buffer", typed after C,
// never gets an answer. The final Ctrl-D on an empty terminal line is end of input for the last
// question.
TEST(DictionaryPromptTest, AnswersTypedWordsUntilCapitalC)
{
    TempDir dir;
    std::string longLine(300, 'h');
    std::vector<TypedInput> typed = {{"2 b", "any text\n"}};
    for (std::string word : {"hack", "bufferin", "Hack", "hack ", "c", "", "りんご", "network"})
        typed.push_back({"English> ", word + "\n"});
    typed.push_back({"English> ", longLine + "\n"});
    typed.push_back({"English> ", "C\n"});
    typed.push_back({"English> ", "buffer\n"});  // after "C": never looked up
    typed.push_back({"好きですか？", "\x04"});
    ProcessResult run = TypeSecond(dir.path(), {"--no-keys", "dictionary", "a", "b"}, typed);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.rfind("1 a\n2 b\n", 0), 0u) << run.output;
    std::vector<std::string> expected = {
        "Japanese> 【コンピュータ】（プログラムを）巧妙に改変する［して楽しむ］.",
        "Japanese> の半分は優しさでできています。",
        "NOT FOUND", "NOT FOUND", "NOT FOUND", "NOT FOUND", "NOT FOUND",
        "Japanese> 【コンピュータ】ネットワーク.",
        "NOT FOUND", "NOT FOUND",  // 300 characters come as pieces of 255 and 45
    };
    EXPECT_EQ(Answers(run.output), expected);
    EXPECT_NE(run.output.find("English> C\nハッシュマップ終わり\nあなたはりんごが好きですか？"), std::string::npos);
}

// In line mode the first Ctrl-D hands over "hack" without a line end, and the second, on an empty
// buffer, is end of input. The word must still be found whole, and the loop must end without the
// run timing out.
TEST(DictionaryPromptTest, EndOfInputEndsTheLoop)
{
    TempDir dir;
    ProcessResult run = TypeSecond(dir.path(), {"--no-keys", "dictionary"},
                                   {{"", "x\n"}, {"English> ", "hack\x04\x04"},
                                    {"好きですか？", "\x04"}});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_FALSE(run.timedOut);
    std::vector<std::string> expected = {"Japanese> 【コンピュータ】（プログラムを）巧妙に改変する［して楽しむ］."};
    EXPECT_EQ(Answers(run.output), expected) << "a last word without a line end keeps its last letter";
}

// Without --no-keys the program waits for a key before the prompt. The entries after "1 q" feed
// that wait, and the last two reply to later output so the run can finish instead of timing out.
TEST(DictionaryPromptTest, WaitsForOneKeyBeforeThePrompt)
{
    TempDir dir;
    ProcessResult run = TypeSecond(dir.path(), {"dictionary", "q"},
                                   {{"1 q", "x\n"}, {"1 q", "k"}, {"English> ", "network\nC\n"},
                                    {"好きですか？", "exit\n"}, {"99999", "1\n"}});
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(Answers(run.output), std::vector<std::string>{"Japanese> 【コンピュータ】ネットワーク."});
}

TEST(DictionaryPromptTest, PagerModeReadsNothingAndPromptsOnce)
{
    TempDir dir;
    // In pager mode the piped "hack" is never looked up. "English> " is followed straight by the
    // end marker, and no answer appears.
    ProcessResult run = RunSecond(dir.path(), {"--pager", "dictionary", "one"}, "hack\nC\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output.rfind("1 one\nEnglish> ハッシュマップ終わり\nあなたはりんごが好きですか？\n", 0), 0u)
        << run.output.substr(0, 200);
    EXPECT_EQ(run.output.find("Japanese> "), std::string::npos);
}

TEST(DictionaryPromptTest, EveryPromptAtEndOfInputEndsTheRun)
{
    TempDir dir;
    // With empty input, every prompt meets end of input. The run must still exit with 0 before the
    // timeout and reach the " OK!! " text.
    ProcessResult run = RunSecond(dir.path(), {"dictionary"}, "", true);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_FALSE(run.timedOut);
    EXPECT_NE(run.output.find("\n\n OK!! \n\n"), std::string::npos);
}

}  // namespace
