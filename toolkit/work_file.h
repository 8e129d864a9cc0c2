// The toolkit's work files are untrusted: whatever sits in the work folder
// under a work file's name may be a link, a folder, a FIFO or a device. Every
// open, stat, deletion and folder removal goes through here: no link is
// followed, no open waits, and only a regular file is ever read or written.
#pragma once

#include <cstdio>

// Chooses the work folder as the folder change of the driver does, without
// following a link on the way: "garbage" beside the start folder's parent,
// else "garbage" beside the start folder, else the start folder itself. A
// "garbage" that is a link counts as absent. Enters the chosen folder and
// holds it; every later work-file operation is relative to the held folder.
// Returns 0 when the second choice was taken (the tree's own layout), else -1.
int SelectWorkFolder();

// Stops holding the work folder; later operations resolve against the
// current working folder.
void ReleaseWorkFolder();

// Opens a work file with an fopen mode ("r", "a", "a+", "a+b", "w+"). A name
// with "/" is walked folder by folder from the work folder, following no
// link. Refused (null): a link, anything but a regular file, and for writing
// a file that has other names too. "w" truncates only once the file is known
// to be a regular one. The stream is tracked (closed by the maintenance step).
FILE* OpenWorkFile(const char* name, const char* mode);

// OpenWorkFile(name, "r").
FILE* OpenWorkFileForReading(const char* name);

// Deletes the name when it is a regular file (a link is left in place).
// 0 on success, -1 otherwise.
int DeleteWorkFile(const char* name);

// Removes the name when it is an empty folder that no link leads to.
// 0 on success, -1 otherwise.
int RemoveWorkFolder(const char* name);

// Deletes every regular file right in the work folder whose name ends with
// the suffix, in any case of its letters ("*.tmp" as the clean-up means it).
void DeleteWorkFilesEndingWith(const char* suffix);
