// A few words shown on the title scene from outside the game's rules: what a
// network session is doing. Not part of the game's state, so never saved,
// compared or rolled back; a local game never sets one.
#pragma once

#include <cstddef>

constexpr size_t TITLE_NOTICE_BYTES = 256;

// Up to two lines, separated by '\n'; longer text is cut. A notice that
// stays until the next key is cleared by the player's next press in a local
// game; the other kind stays until it is replaced.
void SetTitleNotice(const char* text, bool untilNextKey);
void ClearTitleNotice();
// "" when there is none.
const char* TitleNotice();
bool TitleNoticeUntilNextKey();
