#include "platform/video/font.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "system/fault.h"
#include "platform/video/font_internal.h"
#include "platform/video/render_internal.h"

namespace {

// Enough for every text of one screen; old texts make room for new ones.
constexpr int FONT_CACHE_ENTRIES = 96;
// Texts up to this length are cached in place, so a hit touches no heap.
// Longer texts are rendered for the one draw and dropped.
constexpr size_t CACHED_TEXT_BYTES = 128;
// Lines past this many would lie below any clip box of a 480-line back buffer.
constexpr int MAX_LINES = 32;

// Each text is kept in the colour it is drawn in: drawing it then needs no
// colour modulation, which the software renderer does pixel by pixel.
struct CachedText {
    char text[CACHED_TEXT_BYTES];
    size_t length = 0;
    uint32_t rgb = 0;
    SDL_Texture* texture = nullptr;
    int width = 0;
    int height = 0;
    uint64_t lastUse = 0;
};

int g_ttfUsers = 0;

bool AcquireTtf()
{
    if (g_ttfUsers == 0 && TTF_Init() != 0)
        return false;
    ++g_ttfUsers;
    return true;
}

// The last font gone: fontconfig's matching data goes too, so nothing of it outlives the fonts.
void ReleaseTtf()
{
    if (g_ttfUsers > 0 && --g_ttfUsers == 0) {
        TTF_Quit();
        FcFini();
    }
}

// The face's file and index within a collection, by fontconfig's matching.
bool MatchFace(const char* face, std::string* file, int* index)
{
    if (!FcInit())
        return false;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face));
    // Our texts need Japanese glyphs and the full-width marks.
    FcLangSet* langs = FcLangSetCreate();
    FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>("ja"));
    FcPatternAddLangSet(pattern, FC_LANG, langs);
    FcLangSetDestroy(langs);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return false;
    FcChar8* path = nullptr;
    int faceIndex = 0;
    bool found = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch;
    if (found) {
        *file = reinterpret_cast<const char*>(path);
        if (FcPatternGetInteger(match, FC_INDEX, 0, &faceIndex) != FcResultMatch)
            faceIndex = 0;
        *index = faceIndex;
    }
    FcPatternDestroy(match);
    return found;
}

// Once per run: every later font finds the same nothing.
void SayNoFont(const char* face)
{
    static bool said = false;
    if (said)
        return;
    said = true;
    std::fprintf(stderr,
                 "voltarink: no font can be opened (fontconfig found no usable font file for \"%.64s\"): "
                 "texts are not shown; paddles and puck are drawn as plain circles\n",
                 face);
}

// Opens the file at the point size that makes one line `height` pixels tall.
TTF_Font* OpenSized(const std::string& file, int index, int height)
{
    TTF_Font* font = TTF_OpenFontIndex(file.c_str(), height, index);
    if (!font)
        return nullptr;
    int cell = TTF_FontHeight(font);
    if (cell > 0 && cell != height) {
        int size = std::max(1, height * height / cell);
        if (TTF_Font* resized = TTF_OpenFontIndex(file.c_str(), size, index)) {
            TTF_CloseFont(font);
            font = resized;
        }
    }
    return font;
}

}  // namespace

struct PlatFont {
    PlatDevice* device = nullptr;
    TTF_Font* font = nullptr;
    std::string file;
    int height = 0;
    uint64_t useClock = 0;
    int cacheCount = 0;
    CachedText cache[FONT_CACHE_ENTRIES];
};

namespace {

struct RenderedText {
    SDL_Texture* texture = nullptr;
    int width = 0;
    int height = 0;
};

// Without any font file the two glyphs the paddles and the puck are made of
// are drawn by hand, as the Japanese faces draw them in a cell of the font's
// height: a circle five sixths of the cell across, centred, the hollow one
// with a line a twelfth of the cell wide. Every other line stays blank.
SDL_Surface* RenderStandInLine(int height, const char* line, SDL_Color colour)
{
    bool filled = std::strcmp(line, "●") == 0;
    if (!filled && std::strcmp(line, "○") != 0)
        return nullptr;
    SDL_Surface* glyph = SDL_CreateRGBSurfaceWithFormat(0, height, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!glyph)
        return nullptr;
    const double centre = height / 2.0;
    const double outer = height * 5.0 / 12.0;
    const double inner = filled ? 0.0 : outer - std::max(1.0, height / 12.0);
    constexpr int SAMPLES = 4;  // per axis and pixel, for smooth edges as the faces have
    const uint32_t rgb = static_cast<uint32_t>(colour.r) << 16 | static_cast<uint32_t>(colour.g) << 8 | colour.b;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(glyph->pixels) + y * glyph->pitch);
        for (int x = 0; x < height; ++x) {
            int covered = 0;
            for (int sy = 0; sy < SAMPLES; ++sy) {
                for (int sx = 0; sx < SAMPLES; ++sx) {
                    double dx = x + (sx + 0.5) / SAMPLES - centre;
                    double dy = y + (sy + 0.5) / SAMPLES - centre;
                    double distance = std::sqrt(dx * dx + dy * dy);
                    covered += distance < outer && distance >= inner;
                }
            }
            uint32_t alpha = static_cast<uint32_t>(covered * 255 / (SAMPLES * SAMPLES));
            row[x] = alpha << 24 | rgb;
        }
    }
    return glyph;
}

SDL_Surface* RenderLine(PlatFont* font, const char* line, SDL_Color colour)
{
    if (!font->font)
        return RenderStandInLine(font->height, line, colour);
    return TTF_RenderUTF8_Blended(font->font, line, colour);
}

// Renders each line at top + i * height. Empty lines (and lines the font
// cannot render) stay blank.
SDL_Surface* RenderLines(PlatFont* font, const char* text, size_t length, SDL_Color colour)
{
    std::string lines(text, length);  // split in place: each "\n" becomes a terminator
    SDL_Surface* rendered[MAX_LINES] = {};
    int count = 0;
    int width = 0;
    for (size_t start = 0; start <= lines.size() && count < MAX_LINES; ++count) {
        size_t end = std::min(lines.find('\n', start), lines.size());
        if (end < lines.size())
            lines[end] = '\0';
        if (end > start)
            rendered[count] = RenderLine(font, lines.c_str() + start, colour);
        if (rendered[count])
            width = std::max(width, rendered[count]->w);
        start = end + 1;
    }
    SDL_Surface* all = width > 0 ? SDL_CreateRGBSurfaceWithFormat(0, width, count * font->height, 32,
                                                                 SDL_PIXELFORMAT_ARGB8888)
                                 : nullptr;
    for (int i = 0; i < count; ++i) {
        if (!rendered[i])
            continue;
        if (all) {
            SDL_SetSurfaceBlendMode(rendered[i], SDL_BLENDMODE_NONE);
            SDL_Rect to{0, i * font->height, rendered[i]->w, rendered[i]->h};
            SDL_BlitSurface(rendered[i], nullptr, all, &to);
        }
        SDL_FreeSurface(rendered[i]);
    }
    return all;
}

RenderedText RenderText(PlatFont* font, const char* text, size_t length, uint32_t rgb)
{
    SDL_Color colour{static_cast<Uint8>(rgb >> 16), static_cast<Uint8>(rgb >> 8), static_cast<Uint8>(rgb), 255};
    SDL_Surface* surface = RenderLines(font, text, length, colour);
    if (!surface)
        return {};
    SDL_Texture* texture = SDL_CreateTextureFromSurface(PlatSdlRenderer(font->device), surface);
    RenderedText result{texture, surface->w, surface->h};
    SDL_FreeSurface(surface);
    if (!texture)
        return {};
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    return result;
}

CachedText* FindCached(PlatFont* font, const char* text, size_t length, uint32_t rgb)
{
    for (int i = 0; i < font->cacheCount; ++i) {
        CachedText& entry = font->cache[i];
        if (entry.length == length && entry.rgb == rgb && std::memcmp(entry.text, text, length) == 0)
            return &entry;
    }
    return nullptr;
}

CachedText* CacheSlotToFill(PlatFont* font)
{
    if (font->cacheCount < FONT_CACHE_ENTRIES)
        return &font->cache[font->cacheCount++];
    CachedText* oldest = std::min_element(font->cache, font->cache + FONT_CACHE_ENTRIES,
                                          [](const CachedText& a, const CachedText& b) {
                                              return a.lastUse < b.lastUse;
                                          });
    SDL_DestroyTexture(oldest->texture);
    oldest->texture = nullptr;
    return oldest;
}

CachedText* FindOrRender(PlatFont* font, const char* text, size_t length, uint32_t rgb)
{
    ++font->useClock;
    CachedText* entry = FindCached(font, text, length, rgb);
    if (!entry) {
        RenderedText rendered = RenderText(font, text, length, rgb);
        if (!rendered.texture)
            return nullptr;
        entry = CacheSlotToFill(font);
        std::memcpy(entry->text, text, length);
        entry->length = length;
        entry->rgb = rgb;
        entry->texture = rendered.texture;
        entry->width = rendered.width;
        entry->height = rendered.height;
    }
    entry->lastUse = font->useClock;
    return entry;
}

void CopyClipped(PlatFont* font, SDL_Texture* texture, int width, int height, int left, int top, int right,
                 int bottom, uint32_t argb)
{
    // Widened: a position far off the screen must not overflow the clip sums.
    width = static_cast<int>(std::min<int64_t>(width, int64_t{right} - left));
    height = static_cast<int>(std::min<int64_t>(height, int64_t{bottom} - top));
    SDL_Rect from{0, 0, width, height};
    SDL_Rect to{left, top, width, height};
    SDL_SetTextureAlphaMod(texture, static_cast<Uint8>(argb >> 24));
    SDL_RenderCopy(PlatSdlRenderer(font->device), texture, &from, &to);
}

}  // namespace

TTF_Font* PlatOpenSizedFont(const char* face, int height)
{
    if (!face || height <= 0 || !AcquireTtf())
        return nullptr;
    std::string file;
    int index = 0;
    TTF_Font* font = MatchFace(face, &file, &index) ? OpenSized(file, index, height) : nullptr;
    if (!font)
        ReleaseTtf();
    return font;
}

void PlatCloseSizedFont(TTF_Font* font)
{
    if (!font)
        return;
    TTF_CloseFont(font);
    ReleaseTtf();
}

PlatFont* PlatCreateFont(PlatDevice* device, int height, const char* face)
{
    if (!device || !face || height <= 0 || PlatShouldFail(PlatFault::Font))
        return nullptr;
    std::string file;
    int index = 0;
    if (!AcquireTtf())
        return nullptr;
    TTF_Font* ttf = MatchFace(face, &file, &index) ? OpenSized(file, index, height) : nullptr;
    if (!ttf) {
        // No font at all: the game still plays, with the stand-in glyphs.
        file.clear();
        SayNoFont(face);
    }
    auto* font = new PlatFont;
    font->device = device;
    font->font = ttf;
    font->file = file;
    font->height = height;
    return font;
}

void PlatDestroyFont(PlatFont* font)
{
    if (!font)
        return;
    for (int i = 0; i < font->cacheCount; ++i)
        SDL_DestroyTexture(font->cache[i].texture);
    TTF_CloseFont(font->font);
    delete font;
    PlatForgetDrawnObjects();
    ReleaseTtf();
}

const char* PlatFontFile(PlatFont* font)
{
    return font ? font->file.c_str() : "";
}

void PlatDrawText(PlatFont* font, const char* text, int left, int top, int right, int bottom,
                  uint32_t argb)
{
    if (!font || !text || left >= right || top >= bottom)
        return;
    size_t length = std::strlen(text);
    // The text's own size bounds what it draws: its rectangle runs on to the
    // back buffer's far corner.
    int width = std::numeric_limits<int>::max(), height = width;
    if (length < CACHED_TEXT_BYTES) {
        CachedText* entry = FindOrRender(font, text, length, argb & 0xFFFFFF);
        if (!entry)
            return;  // nothing to draw
        width = entry->width;
        height = entry->height;
    }
    PlatRecordText(font->device, font, text, length, left, top, right, bottom, argb, width, height);
}

void PlatReplayText(PlatFont* font, const char* text, size_t length, int left, int top, int right, int bottom,
                    uint32_t argb)
{
    if (!font)
        return;
    uint32_t rgb = argb & 0xFFFFFF;
    if (length < CACHED_TEXT_BYTES) {
        if (CachedText* entry = FindOrRender(font, text, length, rgb))
            CopyClipped(font, entry->texture, entry->width, entry->height, left, top, right, bottom, argb);
        return;
    }
    RenderedText rendered = RenderText(font, text, length, rgb);
    if (!rendered.texture)
        return;
    CopyClipped(font, rendered.texture, rendered.width, rendered.height, left, top, right, bottom, argb);
    SDL_DestroyTexture(rendered.texture);  // SDL flushes the queued copy first
}
