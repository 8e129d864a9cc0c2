/*
 * Replaces the C heap entry points with wrappers that call Counted and then hand the request to
 * glibc's __libc_ allocators. Counted bumps a shared atomic counter only while counting is on, and
 * can print a few call stacks to standard error. StartCountingAllocations resets the counter and
 * the trace budget before turning counting on; StopCountingAllocations turns it off and reads the
 * total. Under AddressSanitizer no wrappers are built and counting reports itself unavailable.
 */
#include "alloc_count.h"

#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_allocations{0};
std::atomic<int> g_tracesLeft{0};
thread_local bool t_inTrace = false;

void Counted()
{
    if (!g_counting.load(std::memory_order_relaxed))
        return;
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // t_inTrace stops a trace from tracing itself: any allocation made while printing a stack is
    // still counted but starts no new trace.
    if (t_inTrace || g_tracesLeft.load(std::memory_order_relaxed) <= 0)
        return;
    t_inTrace = true;
    // Each printed trace spends one unit of the budget set by StartCountingAllocations.
    g_tracesLeft.fetch_sub(1);
    void* frames[24];
    int depth = backtrace(frames, 24);
    (void)!write(2, "--- allocation\n", 15);
    backtrace_symbols_fd(frames, depth, 2);
    t_inTrace = false;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)

bool AllocationCountingAvailable()
{
    return false;
}

#else

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

void* malloc(size_t size)
{
    Counted();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    Counted();
    return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size)
{
    Counted();
    return __libc_realloc(block, size);
}

void* memalign(size_t alignment, size_t size)
{
    Counted();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size)
{
    Counted();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** block, size_t alignment, size_t size)
{
    Counted();
    *block = __libc_memalign(alignment, size);
    // glibc's memalign gives null on failure; that becomes ENOMEM, with *block left null.
    return *block ? 0 : ENOMEM;
}
}

bool AllocationCountingAvailable()
{
    return true;
}

#endif

void StartCountingAllocations()
{
    void* warm[1];
    backtrace(warm, 1);  // its first call loads a library; keep that out of the count
    // Any value of VOLTARINK_ALLOC_TRACE, even an empty one, allows 8 traces; without it none are
    // printed. The budget and the counter are set before g_counting turns on, so the first counted
    // allocation already sees them.
    g_tracesLeft = std::getenv("VOLTARINK_ALLOC_TRACE") ? 8 : 0;
    g_allocations = 0;
    g_counting = true;
}

uint64_t StopCountingAllocations()
{
    g_counting = false;
    return g_allocations.load();
}
