/*
 * Turns a typed name into a work file, writes a measurement into it, then closes and deletes it.
 * RunImageNameMenu seeds the C generator and gets the name; in omit mode the name is the log's
 * "all.xls". It builds the file name through MakeImageFileName, opens g_imageFile, and lets
 * MeasureLines draw random triples against the file's lines. The results go to the console and
 * into the file before the file is closed and deleted.
 */
#include "toolkit/image_name.h"

#include <cstdlib>
#include <cstring>

#include "system/crt_random.h"
#include "toolkit/console.h"
#include "toolkit/run_state.h"
#include "toolkit/work_file.h"

FILE* g_imageFile = nullptr;

namespace {

constexpr int IMAGE_NAME_CHARACTERS = 8;
constexpr size_t IMAGE_NAME_MAX_BYTES = 32;  // 8 characters of at most 4 UTF-8 bytes
constexpr size_t IMAGE_FILE_NAME_SIZE = 64;

struct Draw {
    int a, b, c;
};

// 255, not 256: the values run from 0 to 254.
Draw DrawThree()
{
    int a = PlatRand() % 255;
    int b = PlatRand() % 255;
    int c = PlatRand() % 255;
    return {a, b, c};
}

// Each test holds for about one draw in eight: 127 of the 255 values are above 127, and 128 are
// below 128.
bool AllAbove127(const Draw& d) { return d.a > 127 && d.b > 127 && d.c > 127; }
bool AllBelow128(const Draw& d) { return d.a < 128 && d.b < 128 && d.c < 128; }

// Reads the file line by line, drawing after each line, until the test holds.
int ReadPass(bool (*test)(const Draw&), bool& stop)
{
    int lines = 0;
    char line[IMAGE_NAME_SIZE];
    // stop is shared with the caller. Once one pass sees its test hold, every later pass reads no
    // line at all.
    while (!stop && ReadLine(line, sizeof line, g_imageFile)) {
        ++lines;
        if (test(DrawThree()))
            stop = true;
    }
    return lines;
}

void MeasureLines(int& vertical, int& horizontal)
{
    bool stop = false;
    vertical = 0;
    horizontal = 0;
    if (g_imageFile != nullptr) {
        // The first pass's count is not kept. vertical comes from the second pass, which reads
        // nothing if the first pass ended on its test rather than at the file's end.
        ReadPass(AllAbove127, stop);
        vertical += ReadPass(AllBelow128, stop);
    }
    // This loop exits only with stop true, so the next loop runs its body once and horizontal ends
    // at 1.
    do {
        if (AllAbove127(DrawThree()))
            stop = true;
    } while (!stop);
    do {
        ++horizontal;
        if (AllBelow128(DrawThree()))
            stop = true;
    } while (!stop);
}

void ReadImageName(char* name)
{
    if (g_omitInput == 1) {
        std::strcpy(name, "all.xls");
        return;
    }
    ReadAnswer(name, IMAGE_NAME_SIZE, stdin);
}

}  // namespace

bool MakeImageFileName(const char* typed, char* fileName, size_t fileNameSize)
{
    if (typed[0] == '\0' || std::strchr(typed, '/') != nullptr || std::strstr(typed, "..") != nullptr)
        return false;
    size_t end = 0;
    int characters = 0;
    for (; typed[end] != '\0' && end < IMAGE_NAME_MAX_BYTES; ++end) {
        // A byte whose top two bits are not 10 starts a UTF-8 character. The ninth start, or byte
        // 32, ends the cut. Example: "abcdefghij" gives "abcdefgh.jpg", and eight 3-byte
        // characters keep 24 bytes.
        bool startsCharacter = (static_cast<unsigned char>(typed[end]) & 0xC0) != 0x80;
        if (startsCharacter && characters++ == IMAGE_NAME_CHARACTERS)
            break;
    }
    int written = std::snprintf(fileName, fileNameSize, "%.*s.jpg", static_cast<int>(end), typed);
    // False if snprintf fails or cuts the name short. At most 32 bytes plus ".jpg" and the
    // terminator fit the 64-byte buffer.
    return written > 0 && static_cast<size_t>(written) < fileNameSize;
}

int32_t RunImageNameMenu()
{
    std::srand(CurrentTime());
    std::printf("保存する画像名を入力\n");
    char name[IMAGE_NAME_SIZE] = {};
    ReadImageName(name);
    char fileName[IMAGE_FILE_NAME_SIZE] = {};
    // The fixed answer works on the log file itself; a typed name is only ever
    // a plain file of the work folder, as the file is emptied and deleted.
    bool named = true;
    if (g_omitInput == 1)
        std::strcpy(fileName, name);
    else
        named = MakeImageFileName(name, fileName, sizeof fileName);
    g_imageFile = named ? OpenWorkFile(fileName, "w+") : nullptr;
    if (g_imageFile == nullptr)
        std::printf("ふおおおおｗ\n");
    else
        std::printf("name=%s\n", name);
    int vertical = 0, horizontal = 0;
    MeasureLines(vertical, horizontal);
    std::printf("縦線幅＝%d、横線幅＝%d\n", vertical, horizontal);
    if (g_imageFile != nullptr)
        std::fprintf(g_imageFile, "縦線幅＝%d、横線幅＝%d\n", vertical, horizontal);
    DiscardInput(stdin);
    if (g_imageFile != nullptr) {
        CloseTracked(g_imageFile);
        g_imageFile = nullptr;
    }
    std::printf("%s\n", name);
    // Deletion is tried only for a name that passed the check; a refused name prints failure.
    std::printf(named && DeleteWorkFile(fileName) == 0 ? "success\n" : "failure\n");
    return 0;
}
