/*
 * Keeps a capacity-bound list of function pointers and calls every registered one, with "Add" or
 * "Remove" and its slot, after each change. UpdateCallbackList is the way in; its add and remove
 * paths edit the shared array and count, then notify. RunLoopDemo prints a nested count before
 * RunCallbackDemo exercises both paths.
 */
#include "toolkit/callback_demo.h"

#include <cstdio>

ListCallback g_callbacks[CALLBACK_CAPACITY];
int32_t g_callbackCount = 0;

namespace {

int32_t FindCallback(ListCallback function)
{
    for (int32_t slot = 0; slot < g_callbackCount; ++slot) {
        if (g_callbacks[slot] == function)
            return slot;
    }
    return -1;
}

void NotifyAll(const char* msg)
{
    for (int32_t slot = 0; slot < g_callbackCount; ++slot)
        g_callbacks[slot](msg, slot);
}

int32_t AddCallback(ListCallback function)
{
    // A full list or an already listed pointer returns 0 unchanged, so no function is listed
    // twice; the new entry is counted before notifying, so it is called too.
    if (g_callbackCount == CALLBACK_CAPACITY || FindCallback(function) >= 0)
        return 0;
    g_callbacks[g_callbackCount++] = function;
    NotifyAll("Add");
    return 1;
}

int32_t RemoveCallback(ListCallback function)
{
    int32_t slot = FindCallback(function);
    if (slot < 0)
        return 0;
    // Shifts later entries down to keep registration order without gaps; the removed function is
    // not notified.
    for (; slot + 1 < g_callbackCount; ++slot)
        g_callbacks[slot] = g_callbacks[slot + 1];
    g_callbacks[--g_callbackCount] = nullptr;
    NotifyAll("Remove");
    return 1;
}

}  // namespace

int32_t UpdateCallbackList(ListCallback function, int32_t event)
{
    // A null entry would be called on the next notification.
    if (function == nullptr)
        return 0;
    if (event == CALLBACK_ADD)
        return AddCallback(function);
    if (event == CALLBACK_REMOVE)
        return RemoveCallback(function);
    return 0;
}

int Function1(const char* msg, int32_t iValue)
{
    return std::printf("Function1 : msg = %s , iValue = %d\n", msg, iValue);
}

int Function2(const char* msg, int32_t iValue)
{
    return std::printf("Function2 : msg = %s , iValue = %d\n", msg, iValue);
}

int Function3(const char* msg, int32_t iValue)
{
    return std::printf("Function3 : msg = %s , iValue = %d\n", msg, iValue);
}

int32_t RunCallbackDemo()
{
    std::printf("Add Function1\n");
    UpdateCallbackList(Function1, CALLBACK_ADD);
    std::printf("\nAdd Function2\n");
    UpdateCallbackList(Function2, CALLBACK_ADD);
    std::printf("\nAdd Function3\n");
    UpdateCallbackList(Function3, CALLBACK_ADD);
    std::printf("\nRemove Function2\n");
    // After three adds this removes slot 1, so Function3 moves to slot 1 and prints "Remove" with
    // iValue 1.
    UpdateCallbackList(Function2, CALLBACK_REMOVE);
    std::printf("\nRemove Function3\n");
    UpdateCallbackList(Function3, CALLBACK_REMOVE);
    return 0;
}

int32_t RunLoopDemo()
{
    for (int i = 1; i <= 3; ++i) {
        for (int n = 1; n <= 4; ++n)
            std::printf("i=%d,n=%d\n", i, n);
    }
    return RunCallbackDemo();
}
