// The sort menu, the image-name exercise, the number prompt and the
// recursive printers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>

#include "output_match.h"
#include "runner_support.h"
#include "toolkit/image_name.h"
#include "toolkit/sort_menu.h"

namespace fs = std::filesystem;

namespace {

// Formats all 256 bytes in order, one cell each, with format receiving the index and then the
// byte; bytes must hold 256 entries. The widest cell in the usual format, "[255]-128\t", fits the
// 32-byte buffer.
std::string Table(const signed char* bytes, const char* format)
{
    std::string table;
    char cell[32];
    for (int i = 0; i < 256; ++i) {
        std::snprintf(cell, sizeof cell, format, i, bytes[i]);
        table += cell;
    }
    return table;
}

// What the first CountdownA(1) call of a process prints: nine "c-1c-2" pairs and a last "c-1".
const std::string COUNTDOWN_FIRST = [] {
    std::string text;
    for (int i = 0; i < 9; ++i)
        text += "c-1c-2";
    return text + "c-1";
}();

TEST(SortMenuTest, PagerModeSortsTheFileNameAscending)
{
    TempDir dir;
    PutFile(dir / "all.xls", "12\n1a\n");
    // The first argument goes to the menu and the second sets the omit flag; the expected number
    // below is 0 even though "5" is piped in.
    ProcessResult run = RunSecond(dir.path(), {"sort", "1", "1"}, "-1\n5\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    // Expected table: only indices 0 to 126 are sorted ascending, so 120 zeros come first and the
    // seven bytes end at index 126; every byte from 127 on stays 0.
    signed char sorted[256] = {};
    const signed char tail[] = {46, 97, 108, 108, 108, 115, 120};  // "all.xls" in order
    std::copy(std::begin(tail), std::end(tail), sorted + 120);
    std::string expected = "---------------------------------------\n"
                           "test_float=3409578.50\n\n\n終了\n\n"
                           "保存する画像名を入力\nname=all.xls\n縦線幅＝0、横線幅＝1\nall.xls\nsuccess\n"
                           "dragon\n"
                           "読みたいファイル名を入力してください―――\n読みたいファイル⇒『all.xls』\n失敗\n"
                           "\n\n昇順に並び替えるなら-1を、そうでない場合はそれ以外を入力して下さい。\n\n"
                           "\n並べ替え中...\n" +
                           Table(sorted, "[%3d]%3d\t") + "i=10\n663.6\n" + COUNTDOWN_FIRST +
                           "\n\n input num(omit=1)\ni=0\nその他 0\nOK!()\n";
    EXPECT_EQ(run.output, expected);
    EXPECT_TRUE(Snapshot(dir.path()).empty()) << "the image step empties and deletes all.xls";
}

struct OrderCase {
    const char* fileName;  // typed at the file prompt
    const char* answer;    // typed at the order question; empty: not asked
    bool ascending;
    const char* echo;      // the echoed answer words
};

// Lets googletest show each case by its file name and answer in failure messages.
void PrintTo(const OrderCase& c, std::ostream* os)
{
    *os << "file \"" << c.fileName << "\", answer \"" << c.answer << "\"";
}

class SortOrderTest : public ::testing::TestWithParam<OrderCase> {};

// The 256 bytes before the sort come from the clock-seeded generator; they
// are printed, so the sorted table can be checked against them.
TEST_P(SortOrderTest, SortsTheFirst127BytesInTheAnsweredOrder)
{
    const OrderCase& c = GetParam();
    TempDir dir;
    std::vector<TypedInput> typed = {{"保存する画像名を入力", "pic\n"},
                                     {"読みたいファイル名を入力", std::string(c.fileName) + "\n"}};
    if (*c.answer != '\0')
        typed.push_back({"並び替えるなら", c.answer});
    typed.push_back({"input num", "42\n"});
    // The prompts are answered as they appear on the terminal; the order question is answered only
    // when the case has an answer.
    ProcessResult run = TypeSecond(dir.path(), {"--no-keys", "sort", "0", "0"}, typed);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string& out = run.output;

    // The pre-sort table starts on the line after the one holding "omit=" and is read cell by
    // cell, %n giving how many characters each cell took.
    size_t before = out.find("omit=");
    ASSERT_NE(before, std::string::npos) << out;
    before = out.find('\n', before) + 1;
    signed char bytes[256];
    for (int i = 0; i < 256; ++i) {
        int index = 0, value = 0, used = 0;
        ASSERT_EQ(std::sscanf(out.c_str() + before, "[%d]->%d\t%n", &index, &value, &used), 2);
        bytes[i] = static_cast<signed char>(value);
        before += static_cast<size_t>(used);
    }
    // Only the first 127 bytes, indices 0 to 126, are sorted; the rest keep their places.
    if (c.ascending)
        std::sort(bytes, bytes + 127);
    else
        std::sort(bytes, bytes + 127, [](signed char a, signed char b) { return a > b; });

    std::string question = "以外を入力して下さい。\n\n";
    size_t asked = out.find(question);
    ASSERT_NE(asked, std::string::npos);
    // 8001 "a" characters come before the table only in descending order.
    std::string expected = Literal(c.echo) + "\n並べ替え中...\n" + std::string(c.ascending ? 0 : 8001, 'a') +
                           Table(bytes, "[%3d]%3d\t") + "i=10\n663.6\n" + COUNTDOWN_FIRST +
                           "\n\n input num(omit=0)\n42\ni=42\nその他 42\nOK!()\n";
    std::string rest = out.substr(asked + question.size());
    if (*c.answer != '\0')
        rest.erase(0, std::string(c.answer).size());  // the terminal's echo of the answer
    EXPECT_EQ(MatchOutput(expected, rest), "");
}

// Only an answer whose first word is exactly "-1" sorts ascending: "-1 x" does, while "5 -1",
// "-10" and an empty line do not; the echo lists the words, at most eight of them.
INSTANTIATE_TEST_SUITE_P(Answers, SortOrderTest,
                         ::testing::Values(OrderCase{"data.txt", "-1\n", true, "[0]-1\n"},
                                           OrderCase{"data.txt", "\n", false, ""},
                                           OrderCase{"data.txt", "5 -1\n", false, "[0]5\n[1]-1\n"},
                                           OrderCase{"data.txt", "-1 x\n", true, "[0]-1\n[1]x\n"},
                                           OrderCase{"data.txt", "-10\n", false, "[0]-10\n"},
                                           OrderCase{"data.txt", "1 2 3 4 5 6 7 8 9 10\n", false,
                                                     "[0]1\n[1]2\n[2]3\n[3]4\n[4]5\n[5]6\n[6]7\n[7]8\n"},
                                           // this file line turns the omit flag on: "-1" without asking
                                           OrderCase{"all.xls 1 2 | less", "", true, ""}));

struct ImageCase {
    const char* why;
    std::string typed;      // the line typed at the prompt (no line end: end of input)
    std::string present;    // a file made beforehand, in the work folder; empty: none
    std::string shownName;  // the name as printed
    bool created;           // whether the exercise gets its file
};

// Each case starts from a fresh work folder two levels down with a victim file beside it; the
// whole tree must be unchanged afterwards, except that an old picture of the same name is gone
// when the exercise gets its file.
TEST(ImageNameTest, TypedNamesBecomePlainFilesOfTheWorkFolder)
{
    TempDir dir;
    std::string work = dir / "a/b";
    std::string victim = dir / "victim";
    // The file name keeps the first 8 characters, Japanese ones counted as characters, plus
    // ".jpg", while the printed name keeps up to 255; names with folders, "..", or nothing at all
    // are refused.
    const ImageCase cases[] = {
        {"cut to 8 characters", "abcdefghijk\n", "abcdefgh.jpg", "abcdefghijk", true},
        {"short name", "pic\n", "", "pic", true},
        {"8 Japanese characters", "評価メモ画像ファイル名\n", "評価メモ画像ファ.jpg", "評価メモ画像ファイル名", true},
        {"300 characters keep 255", std::string(300, 'a') + "\n", "aaaaaaaa.jpg", std::string(255, 'a'), true},
        {"parent folders", "../../victim\n", "", "../../victim", false},
        {"absolute path", victim + "\n", "", victim, false},
        {"dots", "a..b\n", "", "a..b", false},
        {"empty line", "\n", "", "", false},
        {"end of input", "", "", "", false},
        {"a folder has the name", "pic\n", "pic.jpg/", "pic", false},
    };
    for (const ImageCase& c : cases) {
        PutFile(victim, "must stay");
        if (!c.present.empty() && c.present.back() == '/')
            PutDir(work + "/" + c.present);
        else if (!c.present.empty())
            PutFile(work + "/" + c.present, "old picture");
        PutDir(work);
        auto before = Snapshot(dir.path());
        // An empty typed text runs with standard input already at its end, as if nothing were
        // typed.
        ProcessResult run = RunSecond(work, {"image", "0"}, c.typed, c.typed.empty());
        ASSERT_EQ(run.exitCode, 0) << c.why << run.errors;
        std::string expected = "保存する画像名を入力\n" +
                               (c.created ? "name=" + c.shownName + "\n" : std::string("ふおおおおｗ\n")) +
                               "縦線幅＝0、横線幅＝1\n" + c.shownName + "\n" + (c.created ? "success\n" : "failure\n");
        EXPECT_EQ(run.output, expected) << c.why;
        // Where the exercise gets its file, the old picture of that name is gone afterwards and no
        // new one remains.
        if (c.created && !c.present.empty())
            before.erase("a/b/" + c.present);
        EXPECT_EQ(Snapshot(dir.path()), before) << c.why;
        // Removing the work folder lets the next case start without this case's files.
        fs::remove_all(work);
    }
}

// The typed name's file is a link or a FIFO: refused at once, left in place,
// and what a link leads to is neither emptied nor deleted.
TEST(ImageNameTest, LinkOrFifoUnderTheNameIsRefused)
{
    for (bool fifo : {false, true}) {
        TempDir dir;
        std::string work = dir / "work";
        PutFile(dir / "victim", "must stay");
        PutDir(work);
        if (fifo)
            ASSERT_EQ(mkfifo((work + "/pic.jpg").c_str(), 0666), 0);
        else
            fs::create_symlink(dir / "victim", work + "/pic.jpg");
        ProcessResult run = RunSecond(work, {"image", "0"}, "pic\n");
        // Opening a FIFO for writing waits for a reader, so a time-out would show that the FIFO
        // was opened.
        ASSERT_FALSE(run.timedOut) << fifo;
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(run.output, "保存する画像名を入力\nふおおおおｗ\n縦線幅＝0、横線幅＝1\npic\nfailure\n") << fifo;
        // Nothing else appeared; the FIFO itself is never opened here.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(work))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"pic.jpg"}) << fifo;
        EXPECT_EQ(ReadFileText(dir / "victim"), "must stay") << fifo;
        // symlink_status does not follow the link, so this checks that the entry itself is left as
        // it was.
        EXPECT_EQ(fs::symlink_status(work + "/pic.jpg").type(), fifo ? fs::file_type::fifo : fs::file_type::symlink);
    }
}

// A typed file name that is no regular file, or a link to one, is "失敗" at
// once: nothing is waited on and nothing outside is printed.
TEST(SortMenuTest, TypedNameOfASpecialFileOrLinkFailsAtOnce)
{
    TempDir dir;
    std::string work = dir / "work";
    PutFile(dir / "secret", "OUTSIDE-SECRET\n");
    PutDir(work + "/folder");
    ASSERT_EQ(mkfifo((work + "/pipe").c_str(), 0666), 0);
    fs::create_symlink(dir / "secret", work + "/link");
    // The names cover a FIFO, a link out of the folder, a folder, an endless device and the
    // terminal; each answer is typed when its prompt appears.
    for (const std::string name : {"pipe", "link", "folder", "/dev/zero", "/dev/tty"}) {
        ProcessResult run = TypeSecond(work, {"sort", "0", "0"},
                                       {
                                           {"保存する画像名を入力", "img\n"},
                                           {"success", "k"},
                                           {"読みたいファイル名を入力してください", name + "\n"},
                                           {"失敗", "k"},
                                           {"そうでない場合はそれ以外を入力して下さい。", "-1\n"},
                                           {"並べ替え中...", "k"},
                                           {"input num(omit=0)", "5\n"},
                                       });
        ASSERT_FALSE(run.timedOut) << name << run.output;
        EXPECT_EQ(run.exitCode, 0) << name;
        EXPECT_NE(run.output.find("読みたいファイル⇒『" + name + "』\n失敗\n"), std::string::npos) << name << run.output;
        // The linked file's content must never appear in the output.
        EXPECT_EQ(run.output.find("OUTSIDE-SECRET"), std::string::npos) << name;
    }
    EXPECT_EQ(ReadFileText(dir / "secret"), "OUTSIDE-SECRET\n");
    EXPECT_EQ(fs::symlink_status(work + "/pipe").type(), fs::file_type::fifo);
}

TEST(ImageNameTest, FileNameRule)
{
    struct Case {
        const char* typed;
        const char* file;  // null: refused
    } cases[] = {
        {"pic", "pic.jpg"},          {"abcdefghijk", "abcdefgh.jpg"}, {"all.xls", "all.xls.jpg"},
        {".", "..jpg"},              {"a b", "a b.jpg"},              {"ﾌﾌﾌﾌﾌﾌﾌﾌﾌﾌ", "ﾌﾌﾌﾌﾌﾌﾌﾌ.jpg"},
        {"", nullptr},               {"/", nullptr},                  {"..", nullptr},
        {"x/y", nullptr},            {"/etc/passwd", nullptr},        {"../../x", nullptr},
    };
    // "." is accepted as "..jpg" while ".." is refused; any name with "/" is refused; half-width
    // katakana count as characters, so ten of them keep eight.
    for (const Case& c : cases) {
        char file[64] = {};
        bool made = MakeImageFileName(c.typed, file, sizeof file);
        EXPECT_EQ(made, c.file != nullptr) << c.typed;
        if (c.file != nullptr) {
            EXPECT_STREQ(file, c.file);
        }
    }
}

TEST(ImageNameTest, InvalidUtf8IsCutWithinBounds)
{
    std::string typed(200, '\x80');
    char file[64] = {};
    ASSERT_TRUE(MakeImageFileName(typed.c_str(), file, sizeof file));
    // 200 bytes that are not valid UTF-8 give 32 of them plus ".jpg", inside the 64-byte buffer.
    EXPECT_EQ(std::string(file), std::string(32, '\x80') + ".jpg");
}

TEST(RecursivePrintersTest, FirstCallAlternatesLaterCallsPrintOnce)
{
    TempDir dir;
    // Only the first CountdownA(1) of the process prints the long pattern; the second gives "c-1"
    // and CountdownA(7) gives "c-7".
    ProcessResult run = RunSecond(dir.path(), {"countdown"});
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, COUNTDOWN_FIRST + "|c-1|c-7");
}

TEST(ReadNumberTest, ConvertsTheLeadingNumber)
{
    // The number is read as a leading integer: spaces and a sign before it are taken, text after
    // it is ignored, a value past the int range gives 2147483647, and no leading digits give 0.
    struct Case {
        const char* omit;
        std::string typed;
        int number;
    } cases[] = {
        {"1", "5\n", 0},  // the fixed text "all.xls"
        {"0", "  -12abc\n", -12},
        {"0", "99999999999\n", 2147483647},
        {"0", "x5\n", 0},
        {"0", "", 17},  // end of input: the text keeps "17 apples"
    };
    for (const Case& c : cases) {
        TempDir dir;
        // With no typed text the input is at its end, and the runner's starting text "17 apples"
        // is read instead.
        ProcessResult run = RunSecond(dir.path(), {"number", c.omit}, c.typed, c.typed.empty());
        ASSERT_EQ(run.exitCode, 0) << run.errors;
        std::string n = std::to_string(c.number);
        EXPECT_EQ(run.output, "\n\n input num(omit=" + std::string(c.omit) + ")\ni=" + n + "\nその他 " + n + "\n")
            << c.typed;
    }
}

}  // namespace
