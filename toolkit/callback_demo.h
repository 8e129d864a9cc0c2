// The nested loop demonstration and the registry of callbacks that notifies
// every registered function whenever one is added or removed.
#pragma once

#include <cstdint>

using ListCallback = int (*)(const char* msg, int32_t iValue);

constexpr int32_t CALLBACK_CAPACITY = 256;
constexpr int32_t CALLBACK_ADD = 2;
constexpr int32_t CALLBACK_REMOVE = 4;

// Filled from slot 0 without gaps, in the order of registration; lives for the process.
extern ListCallback g_callbacks[CALLBACK_CAPACITY];
extern int32_t g_callbackCount;

int32_t RunLoopDemo();
// 1 when the list changed, 0 when it did not.
int32_t UpdateCallbackList(ListCallback function, int32_t event);
int32_t RunCallbackDemo();

int Function1(const char* msg, int32_t iValue);
int Function2(const char* msg, int32_t iValue);
int Function3(const char* msg, int32_t iValue);
