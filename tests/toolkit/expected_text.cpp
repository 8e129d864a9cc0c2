/*
 * Holds the expected omit-mode text of the toolkit's first half, built from fixed strings and
 * placeholders written between « and ». PrefixMismatch walks that template against a real output,
 * one byte at a time. When it meets a placeholder, it hands over to MatchPlaceholder, which
 * consumes a variable-length value from the output. The builders put the pieces together in print
 * order: argument echo, table check, buffer exercise, type exercise, counting demo and the random
 * sort lines. Each placeholder name must be one that MatchPlaceholder knows, or the comparison
 * fails at that point.
 */
#include "expected_text.h"

#include <cctype>
#include <cstring>

using namespace std::string_literals;

namespace {

// The markers are multibyte UTF-8, so they are always compared and skipped by their byte length,
// never as single characters.
const std::string OPEN = "«";
const std::string CLOSE = "»";

bool MatchPlaceholder(const std::string& name, const std::string& actual, size_t& at)
{
    // Consumes bytes for as long as `accept` holds, and succeeds only if at least one byte was
    // taken.
    auto digits = [&](auto accept) {
        size_t start = at;
        while (at < actual.size() && accept(static_cast<unsigned char>(actual[at])))
            ++at;
        return at > start;
    };
    auto isDigit = [](unsigned char c) { return std::isdigit(c) != 0; };
    // BYTE fails only at the end of the output. Any byte value, the zero byte included, is
    // accepted.
    if (name == "BYTE") {
        if (at >= actual.size())
            return false;
        ++at;
        return true;
    }
    if (name == "INT") {
        // Only INT skips leading blanks, which lets it cover width-padded values such as "d=   0".
        while (at < actual.size() && actual[at] == ' ')
            ++at;
        if (at < actual.size() && actual[at] == '-')
            ++at;
        return digits(isDigit);
    }
    if (name == "FLOAT") {
        if (at < actual.size() && actual[at] == '-')
            ++at;
        // FLOAT needs digits, a dot and more digits. A bare integer, or an exponent form, does not
        // match.
        if (!digits(isDigit) || at >= actual.size() || actual[at] != '.')
            return false;
        ++at;
        return digits(isDigit);
    }
    if (name == "HEX")
        return digits([](unsigned char c) { return std::isdigit(c) || (c >= 'A' && c <= 'F'); });
    if (name == "PTR") {
        // Accepts either "(nil)" or "0x" followed by at least one lower-case hex digit.
        if (actual.compare(at, 5, "(nil)") == 0) {
            at += 5;
            return true;
        }
        if (actual.compare(at, 2, "0x") != 0)
            return false;
        at += 2;
        return digits([](unsigned char c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); });
    }
    // An unknown placeholder name never matches, so a typo in a template shows up as a mismatch at
    // that spot.
    return false;
}

std::string Around(const std::string& text, size_t at)
{
    // Gives up to 80 bytes centred on `at`. The cut can fall inside a multibyte character.
    size_t from = at > 40 ? at - 40 : 0;
    return text.substr(from, 80);
}

const std::string VALUE_LINE = "d=«INT» c=«BYTE» f=«FLOAT» lu=«INT» s=«INT» x=«HEX» p=«PTR»\n";
const std::string DUMP_TAIL = " d=«INT» c=«BYTE» f=«FLOAT» lu=«INT» s=«INT» x=«HEX» p=«PTR»\n";
// The `s` suffix keeps the embedded zero byte. From a plain const char*, the string would end at
// "c=".
const std::string NULL_DUMP_TAIL = " d=   0 c=\0 f=0.000000 lu=        0 s=   0 x=0000 p=(nil)\n"s;

std::string Repeat(const std::string& text, int times)
{
    std::string all;
    for (int n = 0; n < times; ++n)
        all += text;
    return all;
}

std::string TableCheckText(TableFile table)
{
    // The text begins with terminal control sequences printed before the omit question.
    std::string text = "\x1b[2J\x1b[0m\x1b[>5h\x1b[0;0H\x1b[2J"
                       "omit？1 or other　/　flg=1\n"
                       "2626K\n" +
                       Repeat(VALUE_LINE, 3) + Repeat("«INT»\n", 3) + "\n\n aiueo \n\n";
    if (table == TableFile::Missing)
        text += "not found.\n";
    else
        text += "all.xls:1行3列目文字が入っています。\nall.xls:2行2列目文字が入っています。\n";
    return text;
}

std::string BufferExerciseText()
{
    std::string text = "temp=0\n0\n4\nszbuf=0\nbufp=0x61 bufs=«INT»\n";
    text += "szbuf" + DUMP_TAIL + "j    " + DUMP_TAIL + "dummy" + DUMP_TAIL;
    text += "f    " + NULL_DUMP_TAIL + "fp   " + NULL_DUMP_TAIL + "fp2  " + NULL_DUMP_TAIL;
    // Every field shows 999. The character is its low byte: 999 is 0x3E7, so c is 0xE7, and x and
    // p show the same value in hex.
    text += "i     d= 999 c=\xE7 f=999.000000 lu=      999 s= 999 x=03E7 p=0x3e7\n";
    text += "temp " + NULL_DUMP_TAIL;
    text += std::string(49, '\n');
    // Each of the 255 rounds prints three lines. Only the first round shows szbuf as 48; every
    // later one shows 0.
    for (int n = 1; n <= 255; ++n)
        text += std::to_string(n) + "回目！szbuf = " + (n == 1 ? "48" : "0") + "\nj\t  = 0\ndummy = 0\n";
    return text;
}

}  // namespace

std::string PrefixMismatch(const std::string& expected, const std::string& actual)
{
    size_t e = 0;
    size_t a = 0;
    // Only `expected` has to be consumed. Output beyond it is ignored, so an empty template always
    // returns "".
    while (e < expected.size()) {
        if (expected.compare(e, OPEN.size(), OPEN) == 0) {
            size_t close = expected.find(CLOSE, e);
            std::string name = expected.substr(e + OPEN.size(), close - e - OPEN.size());
            size_t before = a;
            // On failure the report uses `before`, because a placeholder that matched part way may
            // already have moved `a`.
            if (!MatchPlaceholder(name, actual, a))
                return "no " + name + " at output byte " + std::to_string(before) + ": ..." + Around(actual, before);
            e = close + CLOSE.size();
            continue;
        }
        // Output that ends early counts as a difference at its end position.
        if (a >= actual.size() || actual[a] != expected[e])
            return "output byte " + std::to_string(a) + " differs; expected ..." + Around(expected, e) +
                   "\n--- got ..." + Around(actual, a);
        ++e;
        ++a;
    }
    return "";
}

std::string TypeExerciseOmitText()
{
    return "i=0\ni=0\n"
           "色々理解するための様々なテストプログラムが含まれています。\n\n"
           "char型で、g×h＝k\n"
           "g＝i=0\nh＝i=0\ni=0\ni=0\n"
           "9990.000000×(15.000000÷23.000000)＝6515.217391"
           "\nb(double)入力＞i=0\nb=\t4.000000(％lf)\ni=0\n"
           "\nc(float)入力\t(c[10]={0}; %10q,*c)＞"
           "(int)c[i]&i=         0\t(％10d)\n"
           "c          =\t«INT»\t(％d)\n"
           "c          =\t«BYTE»\t(％c)\n"
           "c[i]*c[i]  =\t25\t(％d)\n"
           "\na[i]='0'　代入\n"
           "a[i]=\t48\t(％d)\n"
           "\nf(unsigned),d(unsigned long int)入力＞"
           "f『　6　』(％d)　[^]　d『　7　』(％ld) = (unsigned)e『　1　』(％ld)\n\n"
           "最初に数字以外はエラー、数字後の文字は無視になります。\n"
           "数字を1回入力しまちょうｗ＞1回目：\n"
           "あなたが 1回目に打った数字は8です。\n"
           "\nまだやるの？YES=1/NO=他　"
           "\nバイバイヾ(*‘ ▽‘ *)ノ^^^\n\n";
}

std::string CountingDemoText()
{
    return "1 から 10 までを表示します。\n"
           "1　2　3　4　5　6　7　8　9　10　\n"
           "1　2　3　4　5　6　7　8　9　10　\n"
           "上の行はインクリメントi++を使用しているが、\n"
           "下の行はインクリメント++iを使用している。\n"
           "上の行は１から始まり、表示してから１プラスを繰り返しているが、\n"
           "下の行は０から始まり、１プラスしてから表示を繰り返している。\n";
}

std::string OmitModeText(TableFile table)
{
    // The five echo lines and the dictionary lines near the end are fixed to the list "all.xls 1 2
    // | less". The two closing «INT» lines are the ones ExpectOneRandomNumber checks against the
    // start value.
    return "argc = 1,argv = all.xls\nargc = 2,argv = 1\nargc = 3,argv = 2\nargc = 4,argv = |\nargc = 5,argv = less\n" +
           TableCheckText(table) + BufferExerciseText() + TypeExerciseOmitText() + CountingDemoText() +
           "error=0\n"
           "1 all.xls\n2 1\n3 2\n4 |\n5 less\n"
           "number=1 start=«INT» last=«INT»\nソート終わり\n«INT»\n«INT»\n";
}
