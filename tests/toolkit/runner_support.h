// Child-process runs of the toolkit for the tests, and folder snapshots.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "subprocess.h"

// The startup steps' table file: three lines, one of them no number.
inline const std::string THREE_LINE_TABLE = "12\n1a\n7";

// A program with the given arguments, in the folder; standard input is the
// given text through a pipe, or /dev/null when there is none.
ProcessResult RunPiped(const std::vector<std::string>& args, const std::string& dir, const std::string& input = "");
// Ended by itself, with exit code 0 (a sanitizer report would change it).
::testing::AssertionResult Clean(const ProcessResult& run);

// menus_runner with the given arguments, in the folder; standard
// input is the given text through a pipe, or /dev/null when atEnd is set.
ProcessResult RunSecond(const std::string& dir, const std::vector<std::string>& args,
                        const std::string& input = "", bool atEnd = false);
// The same on a pseudo-terminal, typing as a person would; "\r" is dropped
// from the output.
ProcessResult TypeSecond(const std::string& dir, const std::vector<std::string>& args,
                         const std::vector<TypedInput>& typed);
// A program run with standard input on /dev/null, as the unprivileged user
// "nobody" when the tests run as root, so that folder permissions hold.
ProcessResult RunAsNobody(const std::string& dir, const std::vector<std::string>& args);

// The game's own toolkit run: RunStartupToolkit(mode) in the folder.
ProcessResult RunToolkit(const std::string& dir, int mode, bool atEnd = true);

// Every entry under root by relative path: a file's content, "<dir>" for a
// folder, "-> target" for a symbolic link.
std::map<std::string, std::string> Snapshot(const std::string& root);

// How often `part` occurs in the text, overlaps counted.
int Count(const std::string& text, const std::string& part);
// The names in a folder (not below it), sorted.
std::vector<std::string> FolderEntries(const std::string& dir);

// Makes the folders on the way and writes the file.
void PutFile(const std::string& path, const std::string& text);
void PutDir(const std::string& path);
