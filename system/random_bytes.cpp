#include "system/random_bytes.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

void FillRandomBytes(std::span<uint8_t> bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t got = getrandom(bytes.data() + done, bytes.size() - done, 0);
        if (got > 0)
            done += static_cast<size_t>(got);
        else if (errno != EINTR)
            // Only a kernel older than 3.17 lacks it; a predictable secret is worse than none.
            std::abort();
    }
}
