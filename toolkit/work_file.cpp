#include "toolkit/work_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include "toolkit/console.h"

FILE* OpenWorkFileForReading(const char* name)
{
    FILE* stream = OpenTracked(name, "r");
    if (stream == nullptr)
        return nullptr;
    // Opening a folder for reading succeeds here; only its reads fail.
    struct stat info;
    if (fstat(fileno(stream), &info) != 0 || !S_ISREG(info.st_mode)) {
        CloseTracked(stream);
        return nullptr;
    }
    return stream;
}

int DeleteWorkFile(const char* name)
{
    struct stat info;
    if (lstat(name, &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return unlink(name) == 0 ? 0 : -1;
}
