/*
 * Wrappers for file calls, named for the GNU linker's --wrap option, so calls to each function
 * reach its __wrap_ form and __real_ reaches the library's. Between GuardPaths and UnguardPaths
 * every wrapped call has its path resolved and must land on the root or below it; otherwise the
 * real call is skipped, errno is EACCES, and the wrapper returns -1 or null. Outside that window
 * every call passes straight through. The guard's only state is the flag and root set by
 * GuardPaths.
 */
#include "path_guard.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

bool g_guarding = false;
std::string g_root;

bool Within(const std::string& resolved)
{
    // The slash test keeps a sibling with the same prefix out: with root "/tmp/a", "/tmp/a/x" is
    // within but "/tmp/ab" is not.
    return resolved == g_root ||
           (resolved.size() > g_root.size() && resolved.compare(0, g_root.size(), g_root) == 0 &&
            resolved[g_root.size()] == '/');
}

std::string Resolve(const char* path)
{
    // An empty result on failure, such as a missing path, which every caller takes as refused.
    char* resolved = realpath(path, nullptr);
    if (resolved == nullptr)
        return {};
    std::string text(resolved);
    std::free(resolved);
    return text;
}

// The folder that would hold the name is resolved (the name itself may not
// exist yet); "." and ".." as the last part resolve the whole path.
bool Allowed(const char* path)
{
    if (!g_guarding)
        return true;
    bool allowed = false;
    if (path != nullptr && *path != '\0') {
        std::string text(path);
        size_t slash = text.find_last_of('/');
        std::string leaf = slash == std::string::npos ? text : text.substr(slash + 1);
        // Without a slash the folder is "."; a slash at 0 gives "/": "/etc" splits into "/" and
        // "etc", "a/b/c.txt" into "a/b" and "c.txt".
        std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : text.substr(0, slash));
        // A trailing slash, "." or ".." cannot be joined to a parent, so the whole path is
        // resolved and must already exist.
        if (leaf.empty() || leaf == "." || leaf == "..") {
            std::string resolved = Resolve(path);
            allowed = !resolved.empty() && Within(resolved);
        } else {
            std::string resolved = Resolve(folder.c_str());
            // Joining to "/" without a second slash keeps "/etc" from becoming "//etc", which the
            // text compare would treat differently.
            allowed = !resolved.empty() && Within(resolved == "/" ? "/" + leaf : resolved + "/" + leaf);
        }
    }
    // errno is set only on refusal, so an allowed call leaves it to the real function.
    if (!allowed)
        errno = EACCES;
    return allowed;
}

// A name relative to a folder descriptor, as a path the checks above take.
std::string AtPath(int folder, const char* path)
{
    // Absolute paths and names relative to the current folder are returned as given; Allowed
    // resolves them itself.
    if (path == nullptr || path[0] == '/' || folder == AT_FDCWD)
        return path == nullptr ? std::string() : std::string(path);
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
    char target[4096];
    // readlink writes no NUL, so the string is built from the returned length; a failed read gives
    // an empty path that AllowedAt refuses.
    ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0)
        return {};
    return std::string(target, static_cast<size_t>(length)) + "/" + path;
}

bool AllowedAt(int folder, const char* path)
{
    if (!g_guarding)
        return true;
    std::string full = AtPath(folder, path);
    if (full.empty()) {
        errno = EACCES;
        return false;
    }
    return Allowed(full.c_str());
}

}  // namespace

void GuardPaths(const std::string& root)
{
    // The root must be a resolved path, as MakeFuzzFolder returns, or no resolved path would ever
    // match it.
    g_root = root;
    g_guarding = true;
}

void UnguardPaths()
{
    g_guarding = false;
}

extern "C" {

// Left to the linker, which binds these names to the unwrapped library functions.
FILE* __real_fopen(const char* path, const char* mode);
FILE* __real_fopen64(const char* path, const char* mode);
FILE* __real_freopen(const char* path, const char* mode, FILE* stream);
int __real_open(const char* path, int flags, ...);
int __real_open64(const char* path, int flags, ...);
int __real_creat(const char* path, mode_t mode);
int __real_unlink(const char* path);
int __real_rmdir(const char* path);
int __real_remove(const char* path);
int __real_rename(const char* from, const char* to);
int __real_chdir(const char* path);
int __real_mkdir(const char* path, mode_t mode);
DIR* __real_opendir(const char* path);
int __real_lstat(const char* path, struct stat* info);
int __real_stat(const char* path, struct stat* info);
int __real_truncate(const char* path, off_t length);
int __real_openat(int folder, const char* path, int flags, ...);
int __real_unlinkat(int folder, const char* path, int flags);
int __real_fstatat(int folder, const char* path, struct stat* info, int flags);

FILE* __wrap_fopen(const char* path, const char* mode)
{
    return Allowed(path) ? __real_fopen(path, mode) : nullptr;
}

FILE* __wrap_fopen64(const char* path, const char* mode)
{
    return Allowed(path) ? __real_fopen64(path, mode) : nullptr;
}

FILE* __wrap_freopen(const char* path, const char* mode, FILE* stream)
{
    // A null path reopens the stream's own file, which was allowed when opened.
    return path == nullptr || Allowed(path) ? __real_freopen(path, mode, stream) : nullptr;
}

int __wrap_open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    // The mode is read only when O_CREAT or O_TMPFILE is set, as only then does a caller pass one;
    // it is read as int because variadic arguments are promoted.
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    return Allowed(path) ? __real_open(path, flags, mode) : -1;
}

int __wrap_open64(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    return Allowed(path) ? __real_open64(path, flags, mode) : -1;
}

int __wrap_openat(int folder, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
    }
    // Names relative to a folder descriptor are turned into full paths through the descriptor's
    // /proc link before the same check.
    return AllowedAt(folder, path) ? __real_openat(folder, path, flags, mode) : -1;
}

int __wrap_unlinkat(int folder, const char* path, int flags)
{
    return AllowedAt(folder, path) ? __real_unlinkat(folder, path, flags) : -1;
}

int __wrap_fstatat(int folder, const char* path, struct stat* info, int flags)
{
    return AllowedAt(folder, path) ? __real_fstatat(folder, path, info, flags) : -1;
}

int __wrap_creat(const char* path, mode_t mode)
{
    return Allowed(path) ? __real_creat(path, mode) : -1;
}

int __wrap_unlink(const char* path)
{
    return Allowed(path) ? __real_unlink(path) : -1;
}

int __wrap_rmdir(const char* path)
{
    return Allowed(path) ? __real_rmdir(path) : -1;
}

int __wrap_remove(const char* path)
{
    return Allowed(path) ? __real_remove(path) : -1;
}

int __wrap_rename(const char* from, const char* to)
{
    // Both the source and the destination must be allowed, so a rename can neither pull a file in
    // from outside nor move one out.
    return Allowed(from) && Allowed(to) ? __real_rename(from, to) : -1;
}

int __wrap_chdir(const char* path)
{
    // Entering a folder outside the root is refused like any other path, so the current folder
    // stays where it was.
    return Allowed(path) ? __real_chdir(path) : -1;
}

int __wrap_mkdir(const char* path, mode_t mode)
{
    return Allowed(path) ? __real_mkdir(path, mode) : -1;
}

DIR* __wrap_opendir(const char* path)
{
    return Allowed(path) ? __real_opendir(path) : nullptr;
}

int __wrap_lstat(const char* path, struct stat* info)
{
    return Allowed(path) ? __real_lstat(path, info) : -1;
}

int __wrap_stat(const char* path, struct stat* info)
{
    return Allowed(path) ? __real_stat(path, info) : -1;
}

int __wrap_truncate(const char* path, off_t length)
{
    // Truncating takes a path, so it is checked like an open; one through a descriptor is not
    // wrapped here.
    return Allowed(path) ? __real_truncate(path, length) : -1;
}

}  // extern "C"
