// Untrusted text made fit for a box: cleaned to bounded valid UTF-8, then
// broken into lines by a measure of our own (ASCII 10 px, anything else 20 px,
// as a Japanese font's full-width characters are twice its half-width ones).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "system/text_layout.h"

namespace {

// The library's own replacement and ellipsis texts, so expectations are built from them rather
// than spelled out here.
const std::string R(TEXT_REPLACEMENT);
const std::string ELLIPSIS(TEXT_ELLIPSIS);

// Continuation bytes (0x80 to 0xBF) add nothing, so each character counts once. For example, "aあ"
// measures 10 + 20 = 30.
int Measure(std::string_view line)
{
    int width = 0;
    for (size_t at = 0; at < line.size(); ++at) {
        auto byte = static_cast<unsigned char>(line[at]);
        if (byte < 0x80)
            width += 10;
        else if (byte >= 0xC0)
            width += 20;  // a lead byte: one wide character
    }
    return width;
}

std::string Repeat(const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// most counts characters, not bytes, and an ellipsis uses one of them. "abcd" with most 3 keeps
// "ab" plus the ellipsis, and 10000 あ with most 50 keep 49. Replacements count as characters too.
struct CleanCase {
    const char* name;
    std::string text;
    size_t most;
    bool oneLine;
    std::string expected;
};

const CleanCase CLEAN_CASES[] = {
    {"ShortStaysAsItIs", "short", 40, false, "short"},
    {"EmptyStaysEmpty", "", 40, false, ""},
    {"JapaneseStaysWhole", "セグメントのロードに失敗しました。", 40, false, "セグメントのロードに失敗しました。"},
    {"ExactlyTheMostIsNotCut", "abc", 3, false, "abc"},
    {"OneMoreIsCutWithAnEllipsis", "abcd", 3, false, "ab" + ELLIPSIS},
    {"StrayByteIsReplaced", "a\xFF" "b", 40, false, "a" + R + "b"},
    {"CutOffSequenceIsReplacedByteByByte", "x\xE3\x81", 40, false, "x" + R + R},
    {"OverlongFormIsReplaced", "\xC0\xAF", 40, false, R + R},
    {"SurrogateIsReplaced", "\xED\xA0\x80", 40, false, R + R + R},
    {"PastTheLastCodePointIsReplaced", "\xF4\x90\x80\x80", 40, false, R + R + R + R},
    {"TerminalEscapeIsDefused", "a\x1B[31mb", 40, false, "a" + R + "[31mb"},
    {"C1ControlIsReplaced", "a\xC2\x9B" "b", 40, false, "a" + R + "b"},
    {"LineEndsBecomeOneNewline", "a\r\nb\rc\nd", 40, false, "a\nb\nc\nd"},
    {"TabBecomesASpace", "a\tb", 40, false, "a b"},
    {"OneLineTurnsLineEndsIntoSpaces", "a\nb\r\nc", 40, true, "a b c"},
    {"TenThousandCharactersAreCut", std::string(10000, 'x'), 100, false, std::string(99, 'x') + ELLIPSIS},
    {"LongJapaneseIsCutBetweenCharacters", Repeat("あ", 10000), 50, false, Repeat("あ", 49) + ELLIPSIS},
    {"ReplacementsCountAsCharacters", std::string(10000, '\xFF'), 4, false, R + R + R + ELLIPSIS},
};

// Lets gtest print a row by its name instead of dumping its fields in failure messages.
void PrintTo(const CleanCase& row, std::ostream* out)
{
    *out << row.name;
}

class CleanTextTest : public testing::TestWithParam<CleanCase> {};

TEST_P(CleanTextTest, GivesBoundedValidText)
{
    const CleanCase& row = GetParam();
    // Cleaning runs on the raw row text. The second call checks that cleaning its own output
    // changes nothing, so the bound is not applied twice.
    std::string clean = CleanText(row.text, row.most, row.oneLine);
    EXPECT_EQ(clean, row.expected);
    // Clean text is a fixed point: nothing left to replace or cut.
    EXPECT_EQ(CleanText(clean, row.most, row.oneLine), clean);
}

// Each row's name becomes part of the test name, so names must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Rows, CleanTextTest, testing::ValuesIn(CLEAN_CASES),
                         [](const testing::TestParamInfo<CleanCase>& info) { return info.param.name; });

// width is in Measure's units; mostLines caps how many lines WrapText may return.
struct WrapCase {
    const char* name;
    std::string text;
    int width;
    size_t mostLines;
    std::vector<std::string> expected;
};

// At width 100 a line holds ten ASCII letters or five wide characters, so the 19 characters of the
// Japanese row split 5, 5, 5, 4. When lines run out, the last keeps room for the ellipsis: three
// lines of x give 10, 10, and 8 plus the ellipsis. At width 15 one あ (20) still gets a line of its
// own.
const WrapCase WRAP_CASES[] = {
    {"ShortIsOneLine", "hello", 100, 20, {"hello"}},
    {"EmptyIsOneEmptyLine", "", 100, 20, {""}},
    {"BreaksAtTheLastSpaceThatFits", "the quick brown fox", 100, 20, {"the quick", "brown fox"}},
    {"SpacesAtABreakBelongToNeitherLine", "abcdefghi   jk", 100, 20, {"abcdefghi", "jk"}},
    {"WordLongerThanTheLineIsBrokenBetweenLetters", "abcdefghijklmnop", 100, 20, {"abcdefghij", "klmnop"}},
    {"NewlinesAreKept", "ab\n\ncd", 100, 20, {"ab", "", "cd"}},
    {"JapaneseBreaksBetweenCharacters", "パフォーマンスの初期化に失敗しました。", 100, 20,
     {"パフォーマ", "ンスの初期", "化に失敗し", "ました。"}},
    {"CharacterWiderThanTheLineGetsALineOfItsOwn", "あい", 15, 20, {"あ", "い"}},
    {"InvalidBytesCleanedFirst", CleanText("ab\xFF" "cd", 40), 100, 20, {"ab" + R + "cd"}},
    {"TooManyLinesEndInAnEllipsis", std::string(10000, 'x'), 100, 3,
     {std::string(10, 'x'), std::string(10, 'x'), std::string(8, 'x') + ELLIPSIS}},
    {"TooManyJapaneseLinesEndInAnEllipsis", Repeat("あ", 10000), 100, 2, {Repeat("あ", 5), Repeat("あ", 4) + ELLIPSIS}},
};

void PrintTo(const WrapCase& row, std::ostream* out)
{
    *out << row.name;
}

class WrapTextTest : public testing::TestWithParam<WrapCase> {};

TEST_P(WrapTextTest, BreaksIntoLinesThatFit)
{
    const WrapCase& row = GetParam();
    // WrapText measures only through the function it is given, so Measure decides every fit here.
    std::vector<std::string> lines = WrapText(row.text, row.width, row.mostLines, Measure);
    EXPECT_EQ(lines, row.expected);
    // Each line must be whole UTF-8, which holds when cleaning it with room for its byte count
    // changes nothing. It must also fit the width, unless cleaning with room for one character
    // leaves it unchanged, meaning it holds a single character.
    for (const std::string& line : lines) {
        EXPECT_EQ(CleanText(line, line.size()), line) << "a line split a character";
        bool oneCharacter = CleanText(line, 1) == line;
        EXPECT_TRUE(Measure(line) <= row.width || oneCharacter) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, WrapTextTest, testing::ValuesIn(WRAP_CASES),
                         [](const testing::TestParamInfo<WrapCase>& info) { return info.param.name; });

// A font that measures nothing must not make one endless line.
TEST(WrapText, MeasureOfNothingStillEndsEveryLine)
{
    // A measure of 0 makes everything fit, so only WrapText's own limit can end a line. The checks
    // require four lines of at most 1024 bytes plus the ellipsis, the last ending in the ellipsis.
    std::vector<std::string> lines =
        WrapText(std::string(10000, 'a'), 100, 4, [](std::string_view) { return 0; });
    ASSERT_EQ(lines.size(), 4u);
    for (const std::string& line : lines)
        EXPECT_LE(line.size(), 1024u + ELLIPSIS.size());
    EXPECT_EQ(lines.back().substr(lines.back().size() - ELLIPSIS.size()), ELLIPSIS);
}

}  // namespace
