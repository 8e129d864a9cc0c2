/*
 * Builds the expected output of the pager-mode run's second half as one text, in the order the run
 * prints it: dictionary, test menu head, loop demo, file reader, sort menu and maintenance step.
 * Each piece is a plain string, except where a value depends on the run itself; those pieces read
 * the PagerRun fields (memo text, random list length, printed generator state). MemoPieces,
 * CountRandomLines and ReadPrintedLcgState are the helpers that derive those fields from a memo
 * file or from a captured output. The callers are expected to fill a PagerRun from the actual
 * output first and only then call ExpectedSecondHalf.
 */
#include "expected_output.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "output_match.h"
#include "subprocess.h"

namespace {

const char* const HYPHENS = "---------------------------------------\n";

// Formats into a fixed 128-byte buffer, so longer results are cut short. `b` defaults to 0 so that
// formats with a single conversion can ignore it.
std::string Format(const char* format, int a, int b = 0)
{
    char text[128];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// Numbers the items from 1. For example, {"all.xls", "1"} gives "1 all.xls\n2 1\n" before the
// closing line.
std::string Dictionary(const std::vector<std::string>& list)
{
    std::string text;
    for (size_t i = 0; i < list.size(); ++i)
        text += std::to_string(i + 1) + " " + Literal(list[i]) + "\n";
    return text + "English> ハッシュマップ終わり\n";
}

std::string TestMenuHead()
{
    // The count 5 and the five bracketed items match the fixed list "all.xls 1 2 | less".
    std::string text = "あなたはりんごが好きですか？\n\n5\n";
    const char* items[] = {"all.xls", "1", "2", "|", "less"};
    for (int i = 0; i < 5; ++i)
        text += std::to_string(i + 1) + "[" + items[i] + "]\n";
    return text;
}

std::string LoopDemoFirstRun()
{
    std::string text;
    // Twelve lines, i from 1 to 3 and n from 1 to 4 for each, ahead of the add and remove trace.
    for (int i = 1; i <= 3; ++i)
        for (int n = 1; n <= 4; ++n)
            text += Format("i=%d,n=%d\n", i, n);
    return text +
           "Add Function1\n"
           "Function1 : msg = Add , iValue = 0\n"
           "\nAdd Function2\n"
           "Function1 : msg = Add , iValue = 0\n"
           "Function2 : msg = Add , iValue = 1\n"
           "\nAdd Function3\n"
           "Function1 : msg = Add , iValue = 0\n"
           "Function2 : msg = Add , iValue = 1\n"
           "Function3 : msg = Add , iValue = 2\n"
           "\nRemove Function2\n"
           "Function1 : msg = Remove , iValue = 0\n"
           "Function3 : msg = Remove , iValue = 1\n"
           "\nRemove Function3\n"
           "Function1 : msg = Remove , iValue = 0\n";
}

std::string FileReader(const PagerRun& run)
{
    std::string text = "c-120\n99999" "64\n@\nc=0\n";
    text += HYPHENS;
    text += "c-42a5c8\n読込ファイルを入力\n\naaaa\n";
    // With a memo the text is echoed and "read end." follows it; without one only the failure line
    // is printed.
    text += run.memo ? Literal(*run.memo) + "\n\nread end.\n" : "not able to read.\n";
    // Appended piece by piece here and below: GCC 12 warns falsely
    // (-Wrestrict) on a literal + std::string in optimised builds.
    for (int k = 0; k < run.randomLines; ++k) {
        text += '[';
        text += std::to_string(k);
        text += k + 1 == run.randomLines ? "]1\t\n" : "]{INT}\t\n";
    }
    text += "\nthe end...(エンターを押してください)\nc-0\n";
    text += run.memo ? Literal(*run.memo) : "oh,my god!1\n";
    return text + "テスト";
}

// The text buffer as the sort menu gets it: the memo name, overwritten by each
// memo piece, cleared over the random list, then the file name "all.xls".
std::string SortTable(const PagerRun& run)
{
    char text[1024] = {};
    std::strcpy(text, "評価メモ.txt");
    if (run.memo) {
        for (const std::string& piece : MemoPieces(*run.memo)) {
            std::memcpy(text, piece.data(), piece.size());
            text[piece.size()] = '\0';
        }
    }
    // Zeroes as many leading bytes as the random list had lines, so randomLines must stay within
    // the 1024-byte buffer.
    std::memset(text, 0, static_cast<size_t>(run.randomLines));
    // Copies 8 bytes so that the terminator of "all.xls" goes in as well.
    std::memcpy(text, "all.xls", 8);
    auto* bytes = reinterpret_cast<signed char*>(text);
    // Only the first 127 bytes are sorted, and as signed char, so UTF-8 bytes of 0x80 and above
    // count as negative and sort ahead of the zero bytes. Bytes from 127 to 255 are printed in
    // their original order.
    std::sort(bytes, bytes + 127);
    std::string table;
    for (int i = 0; i < 256; ++i)
        table += Format("[%3d]%3d\t", i, bytes[i]);
    return table;
}

std::string SortMenu(const PagerRun& run)
{
    std::string text = HYPHENS;
    text += "test_float=3409578.50\n\n\n終了\n\n";
    text += "保存する画像名を入力\nname=all.xls\n縦線幅＝0、横線幅＝1\nall.xls\nsuccess\n";
    text += "dragon\n";
    text += "読みたいファイル名を入力してください―――\n読みたいファイル⇒『all.xls』\n失敗\n";
    text += "\n\n昇順に並び替えるなら-1を、そうでない場合はそれ以外を入力して下さい。\n\n";
    text += "\n並べ替え中...\n";
    text += SortTable(run);
    text += "i=10\n663.6\n";
    for (int k = 0; k < 9; ++k)
        text += "c-1c-2";
    text += "c-1";
    return text + "\n\n input num(omit=1)\ni=0\nその他 0\nOK!()\n";
}

std::string Maintenance(int state)
{
    std::string text = "\n";
    text += std::to_string(state);
    text += '\n';
    // The state goes through the loop modulo 2^32, and each step prints bits 16 to 30. For state
    // 0, the first step gives 2531011, and 2531011 >> 16 is 38, so the first entry is "[38]".
    uint32_t lcg = static_cast<uint32_t>(state);
    for (int i = 0; i < 256; ++i) {
        lcg = lcg * 21403u + 2531011u;
        text += '[';
        text += std::to_string((lcg >> 16) & 0x7FFF);
        text += "]\t";
    }
    return text + "\n\n OK!! \n\n";
}

}  // namespace

std::string ExpectedSecondHalf(const PagerRun& run)
{
    // The order of concatenation is the order of printing. SortMenu begins with the hyphen line
    // that follows the reader's closing "テスト".
    return Dictionary(run.list) + TestMenuHead() + LoopDemoFirstRun() + FileReader(run) + SortMenu(run) +
           Maintenance(run.lcgState);
}

std::vector<std::string> MemoPieces(const std::string& memo)
{
    std::vector<std::string> pieces;
    size_t pos = 0;
    // Each piece runs to its line end, newline included, or stops at 255 bytes. For 1500 'x', a
    // newline and "最後の行", this gives five 255-byte pieces, then 225 'x' plus the newline, then the
    // 12-byte last line. An empty memo gives no pieces.
    while (pos < memo.size()) {
        size_t end = memo.find('\n', pos);
        size_t length = end == std::string::npos ? memo.size() - pos : end + 1 - pos;
        length = std::min<size_t>(length, 255);
        pieces.push_back(memo.substr(pos, length));
        pos += length;
    }
    return pieces;
}

int CountRandomLines(const std::string& output)
{
    // The random list starts after whichever of the two reader messages was printed. If neither is
    // present, the count is 0.
    size_t start = output.find("read end.\n");
    if (start == std::string::npos)
        start = output.find("not able to read.\n");
    size_t end = output.find("\nthe end...(", start);
    if (start == std::string::npos || end == std::string::npos)
        return 0;
    size_t lineStart = output.find('\n', start) + 1;
    // Counts the newlines from the line after the marker up to, but not including, the newline
    // before "the end...". Each list line ends in '\n', so the count is the number of lines.
    return static_cast<int>(std::count(output.begin() + static_cast<long>(lineStart),
                                       output.begin() + static_cast<long>(end), '\n'));
}

int ReadPrintedLcgState(const std::string& output)
{
    size_t at = output.find("OK!()\n\n");
    // Skips the 7 bytes of "OK!()\n\n" and reads the number that starts the maintenance text. When
    // the marker is missing, the result is 0.
    return at == std::string::npos ? 0 : std::atoi(output.c_str() + at + 7);
}

std::string MemoSourceText()
{
    return ReadFileText(VOLTARINK_MEMO_FILE);
}
