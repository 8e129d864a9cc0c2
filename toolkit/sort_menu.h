// The sort menu, the tail of the file reader menu, with the word printer, the
// number prompt and the recursive printers; it leads to the image-name exercise.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int SORT_ANSWER_SLOTS = 8;

// Counts the recursive printers' calls for the whole process.
extern int32_t g_countdown;

// text: the file reader menu's buffer of FILE_READER_TEXT_SIZE bytes.
void RunSortMenu(char* text, int32_t mode);
int32_t PrintDragon();
int32_t ReadNumber(char* text);
int32_t CountdownA(int32_t value);
int32_t CountdownB(int32_t value);
