#include "toolkit/work_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "toolkit/console.h"

namespace {

// AT_FDCWD while no folder is held.
int g_workFolder = AT_FDCWD;

constexpr int FOLDER_FLAGS = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

void CloseFolder(int fd)
{
    if (fd >= 0)
        close(fd);
}

// Opens the folder a relative path names from `from`, one component at a
// time, following no link. -1 when a component is missing, a link or no folder.
int OpenFolderWithoutLinks(int from, const std::string& path)
{
    int fd = openat(from, ".", FOLDER_FLAGS);
    size_t at = 0;
    while (fd >= 0 && at <= path.size()) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos)
            slash = path.size();
        std::string component = path.substr(at, slash - at);
        at = slash + 1;
        if (component.empty())
            continue;
        int next = openat(fd, component.c_str(), FOLDER_FLAGS);
        close(fd);
        fd = next;
    }
    return fd;
}

// The folder that holds a name's last component, and that component.
class Parent {
public:
    explicit Parent(const char* name)
    {
        const char* slash = std::strrchr(name, '/');
        if (slash == nullptr) {
            fd_ = g_workFolder;
            leaf_ = name;
            return;
        }
        std::string folder(name, static_cast<size_t>(slash - name));
        if (name[0] == '/') {
            int root = open("/", FOLDER_FLAGS);
            owned_ = root >= 0 ? OpenFolderWithoutLinks(root, folder) : -1;
            CloseFolder(root);
        } else {
            owned_ = OpenFolderWithoutLinks(g_workFolder, folder);
        }
        fd_ = owned_;
        leaf_ = slash + 1;
    }
    ~Parent() { CloseFolder(owned_); }
    Parent(const Parent&) = delete;
    Parent& operator=(const Parent&) = delete;
    // False when the folder could not be reached or the name ends in "/".
    bool Ok() const { return (fd_ >= 0 || fd_ == AT_FDCWD) && leaf_[0] != '\0'; }
    int Fd() const { return fd_; }
    const char* Leaf() const { return leaf_; }

private:
    int fd_ = -1;
    int owned_ = -1;
    const char* leaf_ = "";
};

int OpenFlags(const char* mode, bool* truncate)
{
    bool update = std::strchr(mode, '+') != nullptr;
    *truncate = mode[0] == 'w';
    int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    switch (mode[0]) {
    case 'r':
        return flags | (update ? O_RDWR : O_RDONLY);
    case 'w':
        return flags | O_CREAT | (update ? O_RDWR : O_WRONLY);
    case 'a':
        return flags | O_CREAT | O_APPEND | (update ? O_RDWR : O_WRONLY);
    default:
        return -1;
    }
}

// A regular file, and when it is written, its only name: a second name could
// be a hard link to a file outside the work folder.
bool Usable(int fd, bool writes)
{
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return !writes || info.st_nlink == 1;
}

// Closes a held folder's descriptor unless it is the one in `keep`.
void CloseUnless(int fd, int keep)
{
    if (fd != keep)
        CloseFolder(fd);
}

}  // namespace

int SelectWorkFolder()
{
    ReleaseWorkFolder();
    int start = open(".", FOLDER_FLAGS);
    if (start < 0)
        return -1;
    // The second step names the same folder whether or not the first one
    // was taken; without a first folder it starts from the start folder.
    int first = OpenFolderWithoutLinks(start, "../garbage");
    int base = first >= 0 ? first : start;
    int second = OpenFolderWithoutLinks(base, "../../garbage");
    int work = second >= 0 ? second : base;
    CloseUnless(start, work);
    CloseUnless(first, work);
    if (fchdir(work) != 0) {
        close(work);
        return -1;
    }
    g_workFolder = work;
    return second >= 0 ? 0 : -1;
}

void ReleaseWorkFolder()
{
    if (g_workFolder >= 0)
        close(g_workFolder);
    g_workFolder = AT_FDCWD;
}

FILE* OpenWorkFile(const char* name, const char* mode)
{
    bool truncate = false;
    int flags = OpenFlags(mode, &truncate);
    Parent parent(name);
    if (flags < 0 || !parent.Ok())
        return nullptr;
    // Whatever is not a regular file is not even opened (a device may act on
    // its open); the check on the open descriptor below is the one that counts.
    struct stat info;
    if (fstatat(parent.Fd(), parent.Leaf(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(info.st_mode))
        return nullptr;
    // Non-blocking, so a FIFO or a device under the name cannot hold the open.
    int fd = openat(parent.Fd(), parent.Leaf(), flags, 0666);
    if (fd < 0)
        return nullptr;
    bool writes = (flags & O_ACCMODE) != O_RDONLY;
    if (!Usable(fd, writes) || (truncate && ftruncate(fd, 0) != 0) ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    FILE* stream = fdopen(fd, mode);
    if (stream == nullptr) {
        close(fd);
        return nullptr;
    }
    TrackStream(stream);
    return stream;
}

FILE* OpenWorkFileForReading(const char* name)
{
    return OpenWorkFile(name, "r");
}

int DeleteWorkFile(const char* name)
{
    Parent parent(name);
    struct stat info;
    if (!parent.Ok() || fstatat(parent.Fd(), parent.Leaf(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode))
        return -1;
    // Should the name be swapped for a link meanwhile, unlinkat removes the link itself.
    return unlinkat(parent.Fd(), parent.Leaf(), 0) == 0 ? 0 : -1;
}

int RemoveWorkFolder(const char* name)
{
    Parent parent(name);
    // A link in the last place is not a folder to unlinkat: it fails and stays.
    if (!parent.Ok() || unlinkat(parent.Fd(), parent.Leaf(), AT_REMOVEDIR) != 0)
        return -1;
    return 0;
}

void DeleteWorkFilesEndingWith(const char* suffix)
{
    int fd = openat(g_workFolder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR* folder = fdopendir(fd);
    if (folder == nullptr) {
        close(fd);
        return;
    }
    // Names are gathered first so that the folder is not changed while it is read.
    size_t suffixLength = std::strlen(suffix);
    std::vector<std::string> names;
    while (const dirent* entry = readdir(folder)) {
        size_t length = std::strlen(entry->d_name);
        if (length >= suffixLength && strcasecmp(entry->d_name + length - suffixLength, suffix) == 0)
            names.emplace_back(entry->d_name);
    }
    closedir(folder);
    for (const std::string& name : names)
        DeleteWorkFile(name.c_str());
}
