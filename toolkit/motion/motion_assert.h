// An assertion that stays active in every build type: a broken precondition of
// the hash table is a programming error, and carrying on would index past the
// bucket array or follow a null handle.
#pragma once

[[noreturn]] void MotionAssertFailed(const char* expression, const char* file, int line);

#define MOTION_ASSERT(expression) \
    ((expression) ? static_cast<void>(0) : MotionAssertFailed(#expression, __FILE__, __LINE__))
