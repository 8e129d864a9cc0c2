// The file reader menu: fixed values, the memo file, the data file, a random
// list and the memo copy, then the sort menu.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr size_t FILE_READER_TEXT_SIZE = 1024;
constexpr int32_t FILE_READER_RANDOM_VALUES = 10000;

// A copy of the menu's mode; 1 means no console reads in the menus after it.
extern int32_t g_omitInput;
// The log stream on "all.xls"; the sort menu closes it.
extern FILE* g_allLog;
// A fixed value that the maintenance step adds into its seed.
extern int32_t g_menuValue;

constexpr int32_t FILE_READER_MENU_VALUE = 0x0042A5C8;

void RunFileReaderMenu(int32_t mode);
int32_t PrintCode(uint32_t value);
void CopyMemoFile();
uint32_t CurrentTime();
