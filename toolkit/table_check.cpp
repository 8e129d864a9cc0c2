#include "toolkit/table_check.h"

int32_t g_readerValue1 = 0;
int32_t g_readerValue2 = 0;
int8_t g_readerByte = 0;
