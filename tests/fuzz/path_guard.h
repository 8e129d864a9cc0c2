// Keeps a fuzzed toolkit run inside its temp tree. The toolkit opens, creates
// and deletes files by names typed on its input; linked with --wrap, every such
// call passes through here, and while a guard is set a path that resolves
// outside the tree is refused as if permission were denied.
#pragma once

#include <string>

void GuardPaths(const std::string& root);
void UnguardPaths();
