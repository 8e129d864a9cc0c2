#include "platform/video/warning_box.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/video/font_internal.h"
#include "platform/video/window_internal.h"
#include "system/fault.h"
#include "system/text_layout.h"

namespace {

constexpr int MARGIN = 16;
constexpr int ICON_SIZE = 32;
constexpr int GAP = 12;
constexpr int BUTTON_WIDTH = 88;
constexpr int BUTTON_HEIGHT = 28;
constexpr int MIN_WIDTH = 240;
constexpr uint32_t BUTTON_FACE = 0xE1E1E1;
constexpr uint32_t BUTTON_PRESSED = 0xCCE4F7;
constexpr uint32_t BUTTON_EDGE = 0x0078D7;  // OK is the default: Enter answers it
constexpr uint32_t ICON_FILL = 0xF5C400;
constexpr uint32_t ICON_EDGE = 0x5A4700;
constexpr double ICON_EDGE_WIDTH = 2.0;
// Events for other windows kept while the box is up; a flood past this is
// dropped, but never a close request.
constexpr size_t KEPT_EVENTS = 256;
// Only a guard: any event ends the wait sooner.
constexpr int WAIT_MS = 1000;

struct Layout {
    int width = 0, height = 0;
    SDL_Rect icon{};
    int textX = 0, textY = 0;
    SDL_Rect button{};
};

struct Box {
    SDL_Window* window = nullptr;
    SDL_Surface* canvas = nullptr;  // ARGB8888, all but the button's state
    SDL_Surface* label = nullptr;
    Layout layout;
    SDL_Keycode heldKey = SDLK_UNKNOWN;  // answered when this key comes up again
    bool mouseHeld = false;
};

void Fill(SDL_Surface* surface, SDL_Rect rect, uint32_t rgb)
{
    SDL_FillRect(surface, &rect, SDL_MapRGB(surface->format, rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF));
}

// How far a point lies inside the triangle's edges (negative: outside one).
double InsideBy(double x, double y, const double (&corners)[3][2])
{
    double least = 1e9;
    for (int i = 0; i < 3; ++i) {
        const double* a = corners[i];
        const double* b = corners[(i + 1) % 3];
        double ex = b[0] - a[0], ey = b[1] - a[1];
        least = std::min(least, (ex * (y - a[1]) - ey * (x - a[0])) / std::hypot(ex, ey));
    }
    return least;
}

uint32_t Mix(uint32_t from, uint32_t to, double share)
{
    uint32_t mixed = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        double a = from >> shift & 0xFF, b = to >> shift & 0xFF;
        mixed |= static_cast<uint32_t>(std::lround(a + (b - a) * share)) << shift;
    }
    return mixed;
}

// Our warning sign: a yellow triangle with a dark edge and "!", smoothed by
// sampling each pixel 4 x 4 times.
void DrawIcon(SDL_Surface* canvas, SDL_Rect at)
{
    constexpr int SAMPLES = 4;
    const double corners[3][2] = {{at.w / 2.0, 1.0}, {at.w - 1.0, at.h - 3.0}, {1.0, at.h - 3.0}};
    for (int y = 0; y < at.h; ++y) {
        auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(canvas->pixels) + (at.y + y) * canvas->pitch);
        for (int x = 0; x < at.w; ++x) {
            int outer = 0, inner = 0;
            for (int s = 0; s < SAMPLES * SAMPLES; ++s) {
                double inside = InsideBy(x + (s % SAMPLES + 0.5) / SAMPLES, y + (s / SAMPLES + 0.5) / SAMPLES, corners);
                outer += inside >= 0;
                inner += inside >= ICON_EDGE_WIDTH;
            }
            double all = SAMPLES * SAMPLES;
            uint32_t rgb = Mix(Mix(WARNING_BOX_PAPER, ICON_EDGE, outer / all), ICON_FILL, inner / all);
            row[at.x + x] = 0xFF000000 | rgb;
        }
    }
    int barX = at.x + at.w / 2 - 2;
    Fill(canvas, {barX, at.y + 11, 4, 11}, ICON_EDGE);
    Fill(canvas, {barX, at.y + 24, 4, 3}, ICON_EDGE);
}

SDL_Surface* RenderLine(TTF_Font* font, const std::string& line)
{
    if (line.empty())
        return nullptr;
    SDL_Color ink{WARNING_BOX_INK >> 16 & 0xFF, WARNING_BOX_INK >> 8 & 0xFF, WARNING_BOX_INK & 0xFF, 255};
    return TTF_RenderUTF8_Blended(font, line.c_str(), ink);
}

Layout Arrange(int textWidth, int lineCount, bool icon)
{
    Layout layout;
    int textHeight = lineCount * WARNING_BOX_LINE_HEIGHT;
    int top = icon ? std::max(ICON_SIZE, textHeight) : textHeight;
    layout.icon = {MARGIN, MARGIN, icon ? ICON_SIZE : 0, icon ? ICON_SIZE : 0};
    layout.textX = icon ? MARGIN + ICON_SIZE + GAP : MARGIN;
    layout.textY = MARGIN + (top - textHeight) / 2;
    layout.width = std::max({layout.textX + textWidth + MARGIN, MIN_WIDTH, BUTTON_WIDTH + 2 * MARGIN});
    layout.height = MARGIN + top + GAP + BUTTON_HEIGHT + MARGIN;
    layout.button = {(layout.width - BUTTON_WIDTH) / 2, layout.height - MARGIN - BUTTON_HEIGHT, BUTTON_WIDTH,
                     BUTTON_HEIGHT};
    return layout;
}

// Everything but the button, drawn once.
bool DrawCanvas(Box* box, TTF_Font* font, const char* text, bool icon)
{
    std::vector<std::string> lines = PlatWarningBoxLines(font, text);
    std::vector<SDL_Surface*> rendered;
    int textWidth = 0;
    for (const std::string& line : lines) {
        rendered.push_back(RenderLine(font, line));
        textWidth = std::max(textWidth, rendered.back() ? rendered.back()->w : 0);
    }
    box->layout = Arrange(std::min(textWidth, WARNING_BOX_TEXT_WIDTH), static_cast<int>(lines.size()), icon);
    box->canvas = SDL_CreateRGBSurfaceWithFormat(0, box->layout.width, box->layout.height, 32,
                                                 SDL_PIXELFORMAT_ARGB8888);
    box->label = RenderLine(font, "OK");
    if (box->canvas) {
        Fill(box->canvas, {0, 0, box->layout.width, box->layout.height}, WARNING_BOX_PAPER);
        if (icon)
            DrawIcon(box->canvas, box->layout.icon);
        for (size_t i = 0; i < rendered.size(); ++i) {
            if (!rendered[i])
                continue;
            SDL_Rect to{box->layout.textX, box->layout.textY + static_cast<int>(i) * WARNING_BOX_LINE_HEIGHT, 0, 0};
            SDL_BlitSurface(rendered[i], nullptr, box->canvas, &to);
        }
    }
    for (SDL_Surface* line : rendered)
        SDL_FreeSurface(line);
    return box->canvas && box->label;
}

void Present(Box* box)
{
    const SDL_Rect& button = box->layout.button;
    bool pressed = box->heldKey != SDLK_UNKNOWN || box->mouseHeld;
    Fill(box->canvas, button, BUTTON_EDGE);
    Fill(box->canvas, {button.x + 2, button.y + 2, button.w - 4, button.h - 4}, pressed ? BUTTON_PRESSED : BUTTON_FACE);
    SDL_Rect to{button.x + (button.w - box->label->w) / 2, button.y + (button.h - box->label->h) / 2, 0, 0};
    SDL_BlitSurface(box->label, nullptr, box->canvas, &to);
    SDL_Surface* screen = SDL_GetWindowSurface(box->window);
    if (!screen)
        return;
    SDL_SetSurfaceBlendMode(box->canvas, SDL_BLENDMODE_NONE);
    SDL_BlitSurface(box->canvas, nullptr, screen, nullptr);
    SDL_UpdateWindowSurface(box->window);
}

// Centred over the owner's place, shown or not yet (where it will show), or
// on the screen.
void Place(SDL_Window* owner, int width, int height, int* x, int* y)
{
    *x = *y = SDL_WINDOWPOS_CENTERED;
    if (!owner)
        return;
    int ownerX = 0, ownerY = 0, ownerWidth = 0, ownerHeight = 0;
    SDL_GetWindowPosition(owner, &ownerX, &ownerY);
    SDL_GetWindowSize(owner, &ownerWidth, &ownerHeight);
    *x = ownerX + (ownerWidth - width) / 2;
    *y = ownerY + (ownerHeight - height) / 2;
}

bool MakeWindow(Box* box, PlatWindow* owner, const char* caption)
{
    SDL_Window* ownerWindow = PlatSdlWindow(owner);
    int x = 0, y = 0;
    Place(ownerWindow, box->layout.width, box->layout.height, &x, &y);
    std::string title = CleanText(caption ? caption : "", WARNING_BOX_MOST_CAPTION, true);
    // Above everything, a full-screen game included.
    box->window = SDL_CreateWindow(title.c_str(), x, y, box->layout.width, box->layout.height,
                                   SDL_WINDOW_HIDDEN | SDL_WINDOW_ALWAYS_ON_TOP);
    if (!box->window)
        return false;
    if (SDL_Surface* icon = PlatAppIcon())
        SDL_SetWindowIcon(box->window, icon);
    // Over a game window on the screen the box is its transient: kept above
    // it and out of the task bar. At start-up it is the game's only window.
    if (ownerWindow && !(SDL_GetWindowFlags(ownerWindow) & SDL_WINDOW_HIDDEN))
        SDL_SetWindowModalFor(box->window, ownerWindow);
    SDL_ShowWindow(box->window);
    SDL_RaiseWindow(box->window);
    // Without a window manager nobody else gives it the keyboard.
    SDL_SetWindowInputFocus(box->window);
    return true;
}

// The box's window, for the events that belong to a window; 0 for the rest.
Uint32 WindowOf(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_WINDOWEVENT: return event.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return event.key.windowID;
    case SDL_TEXTEDITING: return event.edit.windowID;
    case SDL_TEXTINPUT: return event.text.windowID;
    case SDL_MOUSEMOTION: return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return event.button.windowID;
    case SDL_MOUSEWHEEL: return event.wheel.windowID;
    default: return 0;
    }
}

void Keep(std::vector<SDL_Event>* kept, const SDL_Event& event)
{
    bool closing = event.type == SDL_QUIT ||
                   (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE);
    if (kept->size() < KEPT_EVENTS || (closing && kept->size() < 2 * KEPT_EVENTS))
        kept->push_back(event);
}

bool AnswerKey(SDL_Keycode key)
{
    return key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_SPACE || key == SDLK_ESCAPE;
}

bool OnButton(const Box& box, int x, int y)
{
    SDL_Point point{x, y};
    return SDL_PointInRect(&point, &box.layout.button);
}

// One event of the box's own; true when it answers. Keys and clicks answer
// as they are let go, as a button does, so the key that answers is never
// left held down for the game.
bool Handle(Box* box, const SDL_Event& event)
{
    switch (event.type) {
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE)
            return true;
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            box->heldKey = SDLK_UNKNOWN;
        Present(box);
        return false;
    case SDL_KEYDOWN:
        if (AnswerKey(event.key.keysym.sym) && !event.key.repeat) {
            box->heldKey = event.key.keysym.sym;
            Present(box);
        }
        return false;
    case SDL_KEYUP:
        return box->heldKey != SDLK_UNKNOWN && event.key.keysym.sym == box->heldKey;
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT && OnButton(*box, event.button.x, event.button.y)) {
            box->mouseHeld = true;
            Present(box);
        }
        return false;
    case SDL_MOUSEBUTTONUP:
        if (event.button.button != SDL_BUTTON_LEFT || !box->mouseHeld)
            return false;
        box->mouseHeld = false;
        Present(box);
        return OnButton(*box, event.button.x, event.button.y);
    default:
        return false;
    }
}

// Blocks in SDL's wait, which sleeps until an event comes.
void WaitForAnswer(Box* box, std::vector<SDL_Event>* kept)
{
    Uint32 id = SDL_GetWindowID(box->window);
    Present(box);
    for (;;) {
        SDL_Event event;
        if (!SDL_WaitEventTimeout(&event, WAIT_MS)) {
            if (!SDL_WasInit(SDL_INIT_EVENTS))
                return;  // nothing could ever answer
            continue;
        }
        if (WindowOf(event) != id)
            Keep(kept, event);
        else if (Handle(box, event))
            return;
    }
}

void Free(Box* box)
{
    PlatRetireSdlWindow(box->window);
    SDL_FreeSurface(box->canvas);
    SDL_FreeSurface(box->label);
}

}  // namespace

std::vector<std::string> PlatWarningBoxLines(TTF_Font* font, const char* text)
{
    std::string clean = CleanText(text ? text : "", WARNING_BOX_MOST_CHARACTERS);
    auto measure = [font](std::string_view line) {
        std::string terminated(line);
        int width = 0, height = 0;
        return TTF_SizeUTF8(font, terminated.c_str(), &width, &height) == 0 ? width : 0;
    };
    return WrapText(clean, WARNING_BOX_TEXT_WIDTH, WARNING_BOX_MOST_LINES, measure);
}

PlatWarningBoxAnswer PlatShowWarningBox(PlatWindow* owner, const char* text, const char* caption, bool warningIcon)
{
    if (!PlatInitSubsystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) || !PlatDisplayIsVisible())
        return PlatWarningBoxAnswer::NoDisplay;
    TTF_Font* font = PlatShouldFail(PlatFault::WarningBoxFont)
                         ? nullptr
                         : PlatOpenSizedFont(WARNING_BOX_FACE, WARNING_BOX_LINE_HEIGHT);
    if (!font)
        return PlatWarningBoxAnswer::CannotShow;
    Box box;
    bool drawn = DrawCanvas(&box, font, text, warningIcon);
    PlatCloseSizedFont(font);  // every glyph is on the canvas now
    if (!drawn || !MakeWindow(&box, owner, caption)) {
        Free(&box);
        return PlatWarningBoxAnswer::CannotShow;
    }
    // Closing the box must not read as the player quitting the game.
    const char* hint = SDL_GetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE);
    std::string quitOnClose = hint ? hint : "";
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    std::vector<SDL_Event> kept;
    WaitForAnswer(&box, &kept);
    Free(&box);
    // The keyboard goes back to a game window on the screen.
    SDL_Window* ownerWindow = PlatSdlWindow(owner);
    if (ownerWindow && !(SDL_GetWindowFlags(ownerWindow) & SDL_WINDOW_HIDDEN))
        SDL_SetWindowInputFocus(ownerWindow);
    if (hint)
        SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, quitOnClose.c_str());
    else
        SDL_ResetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE);
    for (SDL_Event& event : kept)
        SDL_PushEvent(&event);
    return PlatWarningBoxAnswer::Answered;
}
