/*
 * Stores one notice text and its until-next-key flag; setting replaces both, clearing empties the
 * text and drops the flag, and the getters just read them.
 */
#include "game/title_notice.h"

#include <cstdio>

namespace {

char g_notice[TITLE_NOTICE_BYTES] = {};
bool g_untilNextKey = false;

}  // namespace

void SetTitleNotice(const char* text, bool untilNextKey)
{
    std::snprintf(g_notice, sizeof g_notice, "%s", text);
    g_untilNextKey = untilNextKey;
}

void ClearTitleNotice()
{
    g_notice[0] = '\0';
    g_untilNextKey = false;
}

const char* TitleNotice()
{
    return g_notice;
}

bool TitleNoticeUntilNextKey()
{
    return g_untilNextKey;
}
