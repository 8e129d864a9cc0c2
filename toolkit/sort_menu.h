// The sort menu, the tail of the file reader menu, with the image-name
// exercise, the word printer, the number prompt and the recursive printers.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int SORT_ANSWER_SLOTS = 8;
constexpr size_t IMAGE_NAME_SIZE = 256;

extern FILE* g_imageFile;
// Counts the recursive printers' calls for the whole process.
extern int32_t g_countdown;

// text: the file reader menu's buffer of FILE_READER_TEXT_SIZE bytes.
void RunSortMenu(char* text, int32_t mode);
int32_t RunImageNameMenu();
int32_t PrintDragon();
int32_t ReadNumber(char* text);
int32_t CountdownA(int32_t value);
int32_t CountdownB(int32_t value);

// The image file for a typed name: a plain name inside the work folder, cut to
// 8 characters with ".jpg" added. False for an empty name or one holding "/"
// or "..", which gets no file at all.
bool MakeImageFileName(const char* typed, char* fileName, size_t fileNameSize);
