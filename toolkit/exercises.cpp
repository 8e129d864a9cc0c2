/*
 * Runs console exercises on C types, counting and sorting, each able to take fixed answers in
 * place of console reads. RunTypeExercise repeats RunTypePass, which calls its steps in a fixed
 * order: typed texts, char, double, float, the '0' assignment, unsigned XOR, number entry, then
 * the repeat question. TypeCarry is the only state kept from one pass to the next. A flg of 1 (or
 * g_pagerMode 1 for the typed texts) makes every step take its OMIT_ answer. RunRandomSortDemo
 * seeds the C generator from the clock and puts one value through SortValues with CompareValues.
 */
#include "toolkit/exercises.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "system/crt_random.h"
#include "toolkit/console.h"
#include "toolkit/run_state.h"

namespace {

constexpr int32_t TYPE_VALUES = 10;
constexpr std::size_t TEXT_SIZE = 256;
// The fixed answers of omit mode.
constexpr double OMIT_DOUBLE = 4.0;
constexpr float OMIT_FLOAT = 5.0F;
constexpr uint32_t OMIT_UNSIGNED_F = 6;
constexpr uint32_t OMIT_UNSIGNED_D = 7;
constexpr int32_t OMIT_NUMBER = 8;
constexpr int32_t OMIT_REPEAT = 9;

// What a pass keeps from the one before.
struct TypeCarry {
    int32_t a[TYPE_VALUES];
    char g[8];
    char h[2];
    char k[2];
    char buf[2];
};

// Pager mode writes 1 into the first byte of k, buf and szbuf and reads nothing. Otherwise five
// answers go one after another into the same two bytes of k, so only the last one stays; then one
// answer goes into buf and one of up to TEXT_SIZE bytes into szbuf.
void TakeTypedTexts(TypeCarry& carry, char* szbuf)
{
    if (g_pagerMode == 1) {
        carry.k[0] = 1;
        carry.buf[0] = 1;
        szbuf[0] = 1;
        return;
    }
    for (int n = 0; n < 5; ++n)
        ReadAnswer(carry.k, sizeof carry.k, stdin);
    ReadAnswer(carry.buf, sizeof carry.buf, stdin);
    ReadAnswer(szbuf, TEXT_SIZE, stdin);
}

void RunCharStep(TypeCarry& carry, int32_t i, int32_t flg)
{
    char* field[] = {carry.k, carry.g, carry.h};
    for (char* target : field) {
        void* block = std::malloc(TEXT_SIZE);
        target[0] = static_cast<char>(reinterpret_cast<uintptr_t>(block));
        std::free(block);
    }
    printf("i=%d\n", i);
    printf("色々理解するための様々なテストプログラムが含まれています。\n\n");
    printf("char型で、g×h＝k\n");
    printf("g＝");
    // With flg 1, g is the character '1'. Otherwise a typed answer is read, and if a number
    // follows, that double's eight bytes replace all of g.
    if (flg == 1) {
        carry.g[0] = '1';
    } else {
        ReadAnswer(carry.g, sizeof carry.g, stdin);
        double over = 0.0;
        if (ReadDouble(stdin, &over))
            std::memcpy(carry.g, &over, sizeof carry.g);
        DiscardInput(stdin);
    }
    printf("i=%d\n", i);
    printf("h＝");
    if (flg == 1) {
        carry.h[0] = '2';
    } else {
        ReadWord(carry.h, sizeof carry.h, stdin);
        DiscardInput(stdin);
    }
    printf("i=%d\n", i);
    // The first bytes of k, g and h are cleared at the step's end, so what this step stored in
    // them does not reach the next step.
    carry.k[0] = 0;
    carry.g[0] = 0;
    carry.h[0] = 0;
    printf("i=%d\n", i);
}

void RunDoubleStep(int32_t i, int32_t flg)
{
    // The line shows the operands that gave the result.
    double x = 9990.0;
    double y = 15.0;
    double z = 23.0;
    // 15 / 23 × 9990 ≈ 6515.217391, printed to six places.
    double w = y / z * x;
    printf("i=%d\n", i);
    printf("%lf×(%lf÷%lf)＝%lf", x, y, z, w);

    double b = 0.0;
    printf("\nb(double)入力＞");
    if (flg == 1) {
        b = OMIT_DOUBLE;
    } else {
        ReadDouble(stdin, &b);
        DiscardInput(stdin);
    }
    printf("i=%d\n", i);
    // Only the first %lf is a conversion. The full-width ％ is plain text, so b is the one
    // argument; the same holds for every ％ in these lines.
    printf("b=\t%lf(％lf)\n", b);
    printf("i=%d\n", i);
}

void RunFloatStep(int32_t& i, int32_t flg)
{
    float c[TYPE_VALUES] = {};
    // The question names an invalid conversion; it is shown as it is written.
    fputs("\nc(float)入力\t(c[10]={0}; %10q,*c)＞", stdout);
    if (flg == 1) {
        c[0] = OMIT_FLOAT;
    } else {
        // A conversion that matches nothing still waits for a non-blank
        // character and stores nothing.
        SkipSpace(stdin);
        RewindInput(stdin);
    }
    // i is the pass's own counter, taken by reference. Setting it to 0 here decides which element
    // the pass's a[i] assignment uses.
    i = 0;
    // c[0] & 0 is always 0, whatever was entered.
    printf("(int)c[i]&i=%10d\t(％10d)\n", static_cast<int>(c[0]) & i);
    printf("c          =\t%d\t(％d)\n", AddressAsInt(c));
    printf("c          =\t%c\t(％c)\n", static_cast<unsigned char>(reinterpret_cast<uintptr_t>(c)));
    // With the fixed answer c[0] is 5, so this prints 25. Otherwise nothing is stored in c, so it
    // prints 0.
    printf("c[i]*c[i]  =\t%d\t(％d)\n", static_cast<int>(c[0] * c[0]));
}

void RunUnsignedStep(int32_t flg)
{
    uint32_t f = 0;
    uint32_t d = 0;
    printf("\nf(unsigned),d(unsigned long int)入力＞");
    if (flg == 1) {
        f = OMIT_UNSIGNED_F;
        d = OMIT_UNSIGNED_D;
    } else {
        int32_t typedF = 0;
        long long typedD = 0;
        // d is read only after f was read. If f fails, both stay 0; if only d fails, d alone stays
        // 0.
        if (ReadInt32(stdin, &typedF)) {
            f = static_cast<uint32_t>(typedF);
            if (ReadInteger(stdin, &typedD))
                d = static_cast<uint32_t>(static_cast<unsigned long long>(typedD));
        }
    }
    // With the fixed answers e is 6 ^ 7 = 1.
    uint32_t e = f ^ d;
    // "%ld" shows the design's long, which is 32 bits wide: 0xFFFFFFFE is -2.
    printf("f『　%d　』(％d)　[^]　d『　%ld　』(％ld) = (unsigned)e『　%ld　』(％ld)\n\n",
           static_cast<int>(f), static_cast<long>(static_cast<int32_t>(d)), static_cast<long>(static_cast<int32_t>(e)));
}

void RunNumberEntry(TypeCarry& carry, int32_t flg)
{
    // Ten bytes: two and a half of the values.
    std::fill_n(reinterpret_cast<unsigned char*>(carry.a), 10, 0);
    int32_t i = 0;
    printf("最初に数字以外はエラー、数字後の文字は無視になります。\n");
    // The loop ends only after one nonzero number. A typed 0, or any answer that leaves a[0] at
    // its cleared 0, prints error and asks again.
    for (int32_t entry = 0; entry < 1;) {
        printf("数字を%d回入力しまちょうｗ＞%d回目：", 1, entry + 1);
        if (flg == 1) {
            carry.a[i] = OMIT_NUMBER;
        } else {
            bool read = ReadInt32(stdin, &carry.a[i]);
            // At the end of input nobody can answer again: take the fixed answer.
            if (!read && feof(stdin))
                carry.a[i] = OMIT_NUMBER;
            DiscardInput(stdin);
        }
        if (carry.a[i] == 0) {
            printf("error\n");
            continue;
        }
        ++i;
        ++entry;
    }
    printf("\n");
    // Only the one entry taken is printed.
    for (i = 0; i < 1; ++i)
        printf("あなたが%2d回目に打った数字は%dです。\n", i + 1, carry.a[i]);
}

// One pass of the type exercise; returns the answer to the repeat question.
int32_t RunTypePass(TypeCarry& carry, int32_t flg)
{
    int32_t i = 0;
    char szbuf[TEXT_SIZE] = {};
    printf("i=%d\n", i);
    TakeTypedTexts(carry, szbuf);
    RunCharStep(carry, i, flg);
    RunDoubleStep(i, flg);
    RunFloatStep(i, flg);

    printf("\na[i]='0'　代入\n");
    // '0' is stored as its character code, 48, which the next line shows. Number entry clears a[0]
    // again afterwards.
    carry.a[i] = '0';
    printf("a[i]=\t%d\t(％d)\n", carry.a[i]);

    RunUnsignedStep(flg);
    RunNumberEntry(carry, flg);

    printf("\nまだやるの？YES=1/NO=他　");
    // i is cleared before the answer, so only an answer read as 1 repeats the pass. The fixed
    // answer, 9, ends the exercise after one pass.
    i = 0;
    if (flg == 1) {
        i = OMIT_REPEAT;
    } else {
        ReadInt32(stdin, &i);
        DiscardInput(stdin);
    }
    return i;
}

}  // namespace

int32_t RunTypeExercise(int32_t, char**, int32_t flg)
{
    TypeCarry carry{};
    // Each pass rewinds standard input. From a file, a pass that ends no
    // further into it than the pass before read the same answers and would
    // repeat for ever; a terminal or a pipe cannot tell a position (-1).
    long furthest = -1;
    while (RunTypePass(carry, flg) == 1) {
        long reached = ftell(stdin);
        if (reached >= 0 && reached <= furthest)
            break;
        furthest = reached;
        printf("\n");
    }
    printf("\nバイバイヾ(*‘ ▽‘ *)ノ^^^\n\n");
    DiscardInput(stdin);
    RewindStream(stdout);
    return -9;
}

int32_t PrintCountingDemo(int32_t, char**)
{
    printf("%d から %d までを表示します。\n", 1, 10);
    // The first loop prints n and then increments it. The second starts from 0 and increments
    // before printing. Both print 1 to 10.
    for (int32_t n = 1; n <= 10; n++)
        printf("%d　", n);
    printf("\n");
    for (int32_t n = 0; n < 10;)
        printf("%d　", ++n);
    printf("\n");
    printf("上の行はインクリメントi++を使用しているが、\n");
    printf("下の行はインクリメント++iを使用している。\n");
    printf("上の行は１から始まり、表示してから１プラスを繰り返しているが、\n");
    printf("下の行は０から始まり、１プラスしてから表示を繰り返している。\n");
    return 0;
}

int32_t RunRandomSortDemo(int32_t argc, char** argv, int32_t)
{
    char szbuf[TEXT_SIZE] = {};
    char dummy[TEXT_SIZE];
    std::memset(dummy, 0, sizeof dummy);
    for (int32_t n = 0; n < argc; ++n)
        printf("%d %s\n", n + 1, argv[n]);

    std::srand(static_cast<unsigned>(std::time(nullptr)));
    int32_t box = PlatRand();
    // With count 1 the sort compares the value only with itself. The difference is 0, so it never
    // swaps, and start and last print the same number.
    const int32_t count = 1;
    SortValues(&box, count, 0, CompareValues);
    printf("number=%d start=%ld last=%ld\nソート終わり\n", count, static_cast<long>(box),
           static_cast<long>(box));

    if (g_pagerMode != 1)
        ReadWord(szbuf, sizeof szbuf, stdin);
    DiscardInput(stdin);
    RewindStream(stdout);
    printf("%d\n", AddressAsInt(szbuf));
    szbuf[0] = 0;
    // (&box)[n] treats box as an array of count values; with count 1 it reads only box.
    for (int32_t n = 0; n < count; ++n)
        printf("%ld\n", static_cast<long>((&box)[n]));
    return 0;
}

int32_t SortValues(int32_t* values, int32_t count, int32_t, CompareFunction compare)
{
    // Each pass p compares position p with every later q and swaps when compare is positive, so
    // position p ends with the smallest of the rest. Example: {3,1,2} becomes {1,3,2} at p 0, then
    // {1,2,3} at p 1.
    for (int32_t p = 0; p < count; ++p) {
        for (int32_t q = p; q < count; ++q) {
            if (compare(&values[p], &values[q]) > 0) {
                int32_t held = values[p];
                values[p] = values[q];
                values[q] = held;
            }
        }
    }
    return 0;
}

int32_t CompareValues(const int32_t* first, const int32_t* second)
{
    // The subtraction is done unsigned, so it wraps rather than overflows. 5 and 3 give 2.
    // INT32_MIN and 1 give 0x7FFFFFFF, which is positive, so INT32_MIN sorts after 1.
    return static_cast<int32_t>(static_cast<uint32_t>(*first) - static_cast<uint32_t>(*second));
}
