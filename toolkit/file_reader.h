// The file reader menu: fixed values, the memo file, the data file, a random
// list and the memo copy, then the sort menu.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int32_t FILE_READER_RANDOM_VALUES = 10000;
constexpr int32_t FILE_READER_MENU_VALUE = 0x0042A5C8;

void RunFileReaderMenu(int32_t mode);
int32_t PrintCode(uint32_t value);
void CopyMemoFile();
