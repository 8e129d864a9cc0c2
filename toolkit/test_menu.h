// The test menu, the last program of the toolkit, and its maintenance step,
// which seeds the C runtime's generator for the game and cleans the work folder.
#pragma once

#include <cstdint>

// The toolkit's own generator; starts at 1 and lives for the process.
extern int32_t g_lcgState;

int32_t RunTestMenu();
void RunMaintenance();
void PrintRandomTable();
void CleanWorkFolder();
// The next number of the toolkit generator, 0 to 32767.
int32_t LcgNext();
