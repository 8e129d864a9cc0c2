#include "platform/process.h"

#include <unistd.h>

#include <climits>
#include <string>

bool PlatEnterExecutableFolder()
{
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return false;
    std::string exe(path, static_cast<size_t>(length));
    size_t slash = exe.rfind('/');
    if (slash == std::string::npos)
        return false;
    std::string folder = slash == 0 ? "/" : exe.substr(0, slash);
    return chdir(folder.c_str()) == 0;
}
