// What the toolkit's steps hand on to each other within one run: the driver's
// mode and results, and what the file reader menu leaves for the menus it
// leads to (sort, image name) and for the maintenance step. Each step owns its
// own code; only this state is shared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Slots of every argument list.
constexpr int ARGUMENT_SLOTS = 256;

// 1 while the run answers for itself (pager mode): no console reads.
extern int32_t g_pagerMode;
extern int32_t g_testMenuDone;
// The work folder's selection: 0 when the folder beside the start folder's
// parent was entered.
extern int16_t g_chdirResult;

// The file reader menu's text buffer, which the sort menu goes on using.
constexpr size_t FILE_READER_TEXT_SIZE = 1024;

// A copy of the file reader menu's mode; 1 means no console reads in the menus after it.
extern int32_t g_omitInput;
// The log stream on "all.xls"; the sort menu closes it.
extern FILE* g_allLog;
// A fixed value that the maintenance step adds into its seed.
extern int32_t g_menuValue;

// Seconds of the wall clock: the menus seed the C library's generator with it.
uint32_t CurrentTime();
