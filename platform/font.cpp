/*
 * Draws UTF-8 text with SDL_ttf through a texture cache kept per font. PlatCreateFont finds the
 * face's file with fontconfig and opens it so that one line is the requested pixel height. Each
 * font counts itself as a user of SDL_ttf, which the first user starts and the last one shuts
 * down. PlatDrawText looks up the exact string in the font's cache; if it is absent, it renders
 * the lines white into one surface and uploads that as a texture. It then tints the texture with
 * the requested colour and alpha, and a full cache replaces its least recently drawn text.
 */
#include "platform/font.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fault.h"
#include "platform/render_internal.h"

namespace {

// Enough for every text of one screen; old texts make room for new ones.
constexpr size_t FONT_CACHE_ENTRIES = 96;

struct CachedText {
    std::string text;
    SDL_Texture* texture = nullptr;
    int width = 0;
    int height = 0;
    // The font's useClock value when this text was last looked up; the entry with the smallest
    // value is evicted first.
    uint64_t lastUse = 0;
};

// Live users of SDL_ttf: TTF_Init runs when this leaves 0, and TTF_Quit runs when it returns to 0.
int g_ttfUsers = 0;

bool AcquireTtf()
{
    if (g_ttfUsers == 0 && TTF_Init() != 0)
        return false;
    ++g_ttfUsers;
    return true;
}

void ReleaseTtf()
{
    if (g_ttfUsers > 0 && --g_ttfUsers == 0)
        TTF_Quit();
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
    // A match without a file path is unusable; a missing index means the face is the first one in
    // its file.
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

// Opens the file at the point size that makes one line `height` pixels tall.
TTF_Font* OpenSized(const std::string& file, int index, int height)
{
    TTF_Font* font = TTF_OpenFontIndex(file.c_str(), height, index);
    if (!font)
        return nullptr;
    int cell = TTF_FontHeight(font);
    if (cell > 0 && cell != height) {
        // The point size rarely gives the wanted line height, so the font is reopened at a size
        // scaled by wanted over measured height: height 20 measuring 24 gives 20*20/24 = 16. If
        // that reopen fails, the first opening is kept.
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
    std::vector<CachedText> cache;
};

namespace {

SDL_Surface* RenderLines(PlatFont* font, std::string_view text)
{
    // Every newline starts a row, so "a\n\nb" gives three rows with the middle one blank. Rows sit
    // font->height pixels apart, whatever height TTF rendered.
    int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    std::vector<SDL_Surface*> rendered;
    int width = 0;
    size_t start = 0;
    std::string line;
    for (int i = 0; i < lines; ++i) {
        size_t end = text.find('\n', start);
        line.assign(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        start = end == std::string_view::npos ? text.size() : end + 1;
        SDL_Surface* surface = line.empty() ? nullptr
                                            : TTF_RenderUTF8_Blended(font->font, line.c_str(), SDL_Color{255, 255, 255, 255});
        if (surface)
            width = std::max(width, surface->w);
        rendered.push_back(surface);
    }
    // When every line is empty the width stays 0 and no surface is made, so such a text is neither
    // cached nor drawn.
    SDL_Surface* all = width > 0 ? SDL_CreateRGBSurfaceWithFormat(0, width, lines * font->height, 32,
                                                                 SDL_PIXELFORMAT_ARGB8888)
                                 : nullptr;
    for (int i = 0; i < lines; ++i) {
        if (!rendered[i])
            continue;
        if (all) {
            // Copying without blending puts each line's alpha into the combined surface unchanged,
            // instead of blending it over that surface's initial pixels.
            SDL_SetSurfaceBlendMode(rendered[i], SDL_BLENDMODE_NONE);
            SDL_Rect to{0, i * font->height, rendered[i]->w, rendered[i]->h};
            SDL_BlitSurface(rendered[i], nullptr, all, &to);
        }
        SDL_FreeSurface(rendered[i]);
    }
    return all;
}

CachedText* FindOrRender(PlatFont* font, std::string_view text)
{
    ++font->useClock;
    for (CachedText& entry : font->cache) {
        if (entry.text == text) {
            entry.lastUse = font->useClock;
            return &entry;
        }
    }
    SDL_Surface* surface = RenderLines(font, text);
    if (!surface)
        return nullptr;
    // The lines were rendered white, so the colour mod in PlatDrawText yields exactly the
    // requested colour.
    SDL_Texture* texture = SDL_CreateTextureFromSurface(PlatSdlRenderer(font->device), surface);
    int width = surface->w, height = surface->h;
    SDL_FreeSurface(surface);
    if (!texture)
        return nullptr;
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    CachedText* slot = nullptr;
    // The cache was reserved to FONT_CACHE_ENTRIES at creation, so growing it up to that size
    // never moves existing entries.
    if (font->cache.size() < FONT_CACHE_ENTRIES) {
        font->cache.emplace_back();
        slot = &font->cache.back();
    } else {
        // When the cache is full, the entry drawn longest ago gives up its slot and its texture.
        slot = &*std::min_element(font->cache.begin(), font->cache.end(),
                                  [](const CachedText& a, const CachedText& b) { return a.lastUse < b.lastUse; });
        SDL_DestroyTexture(slot->texture);
    }
    slot->text.assign(text);
    slot->texture = texture;
    slot->width = width;
    slot->height = height;
    slot->lastUse = font->useClock;
    return slot;
}

}  // namespace

PlatFont* PlatCreateFont(PlatDevice* device, int height, const char* face)
{
    if (!device || height <= 0 || PlatShouldFail(PlatFault::Font))
        return nullptr;
    std::string file;
    int index = 0;
    // The face is matched before SDL_ttf is acquired, so a failed match leaves no user count to
    // release.
    if (!MatchFace(face, &file, &index))
        return nullptr;
    if (!AcquireTtf())
        return nullptr;
    TTF_Font* ttf = OpenSized(file, index, height);
    if (!ttf) {
        ReleaseTtf();
        return nullptr;
    }
    auto* font = new PlatFont;
    font->device = device;
    font->font = ttf;
    font->file = file;
    font->height = height;
    font->cache.reserve(FONT_CACHE_ENTRIES);
    return font;
}

void PlatDestroyFont(PlatFont* font)
{
    if (!font)
        return;
    for (CachedText& entry : font->cache)
        SDL_DestroyTexture(entry.texture);
    TTF_CloseFont(font->font);
    delete font;
    // SDL_ttf is released only after this font is closed, because the last release shuts SDL_ttf
    // down.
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
    CachedText* entry = FindOrRender(font, text);
    if (!entry)
        return;
    // Text wider or taller than the box is cropped from its top-left corner, never scaled.
    int width = std::min(entry->width, right - left);
    int height = std::min(entry->height, bottom - top);
    SDL_Rect from{0, 0, width, height};
    SDL_Rect to{left, top, width, height};
    // argb holds alpha in its top byte, then red, green and blue.
    SDL_SetTextureColorMod(entry->texture, static_cast<Uint8>(argb >> 16), static_cast<Uint8>(argb >> 8),
                           static_cast<Uint8>(argb));
    SDL_SetTextureAlphaMod(entry->texture, static_cast<Uint8>(argb >> 24));
    SDL_RenderCopy(PlatSdlRenderer(font->device), entry->texture, &from, &to);
}
