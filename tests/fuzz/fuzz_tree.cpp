/*
 * Makes private temp folders and writes files into them, stopping the process through FuzzFail on
 * any failure. Each folder made is recorded in one static list, and the first one made registers
 * an exit handler that removes every recorded folder with all it holds.
 */
#include "fuzz_tree.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "fuzz_stdin.h"

namespace {

// A function-local static, so the list exists on first use whatever the order of static setup.
std::vector<std::string>& MadeFolders()
{
    static std::vector<std::string> folders;
    return folders;
}

void RemoveMadeFolders()
{
    // The error_code form, so a failed removal at exit throws nothing.
    std::error_code error;
    for (const std::string& folder : MadeFolders())
        std::filesystem::remove_all(folder, error);
}

}  // namespace

std::string MakeFuzzFolder(const char* name)
{
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; mkdtemp replaces the six X's in place, hence
    // the writable copy.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/voltarink-" + name + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        FuzzFail("cannot make a temp folder from %s", pattern.c_str());
    // The resolved path is what a root for GuardPaths needs, since the guard compares resolved
    // text.
    char* resolved = realpath(buffer.data(), nullptr);
    if (resolved == nullptr)
        FuzzFail("cannot resolve %s", buffer.data());
    std::string folder(resolved);
    std::free(resolved);
    if (MadeFolders().empty())
        std::atexit(RemoveMadeFolders);
    MadeFolders().push_back(folder);
    return folder;
}

void WriteBytes(const std::string& path, const void* data, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        FuzzFail("cannot write %s", path.c_str());
    // With size 0 no write is made, so data may then be null.
    if (size > 0 && std::fwrite(data, 1, size, file) != size)
        FuzzFail("short write to %s", path.c_str());
    if (std::fclose(file) != 0)
        FuzzFail("cannot close %s", path.c_str());
}

void WriteText(const std::string& path, const std::string& text)
{
    WriteBytes(path, text.data(), text.size());
}
