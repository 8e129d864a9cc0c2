// Process-level helpers.
#pragma once

// Makes the folder that holds the running executable the working folder, so
// that relative paths resolve inside the run-time tree wherever it was started.
bool PlatEnterExecutableFolder();
