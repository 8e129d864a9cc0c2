// The names this game keeps from the desktop platform it was designed on, and
// what stands behind each on Linux. They are the system's own: the rules,
// drawing and input code read as designed, and a reader meets them here once.
// This header declares nothing; each name lives in the header listed.
//
// Graphics (graphics/graphics.h, graphics/quad.h)
//   g_d3d          the graphics system the device is made from: a PlatGraphics
//                  that only says a video driver is up (SDL's video subsystem).
//   g_d3dDevice    the render device: an SDL renderer drawing into the
//                  640 x 480 back buffer (platform/video/render.h).
//   S_OK, E_FAIL   the start-up results InitGraphics returns; nothing else.
//   QUAD_FVF       the vertex format of QuadVertex (position with rhw, colour,
//                  one texture coordinate): documents the layout, read by no
//                  call, as SDL_RenderGeometry takes PlatVertex as it is.
//   QuadVertex::z, rhw   carried into PlatVertex and ignored: the quads are
//                  already in screen space and draw order decides cover.
//   g_fontGothic   one of the five fonts: created and released as designed, never
//                  drawn with; fontconfig finds the closest face.
//
// Input (input/input.h, game/frame_input.h)
//   DIK_…          key codes in the scan-code set the game was written for,
//                  filled positionally from SDL scancodes.
//   DIK_COLON, FI_COLON   the key right of ";": colon on a Japanese layout,
//                  apostrophe on a US one, so the right side serves anywhere.
//   DIMOUSESTATE2, DIJOYSTATE   the device records as designed: lX/lY is the
//                  motion (mouse) or stick (pad, -256..+256), rgbButtons bit 7
//                  is down; the other fields stay zero.
//   g_directInput  the input system: a PlatInputSystem over SDL's events,
//                  keyboard state and game controllers.
//   instance       InitInput's first argument, the program's instance on the
//                  designed platform: passed along and unused.
//   DIENUM_STOP, DIENUM_CONTINUE   the answers of EnumPadsCallback, which the
//                  platform layer calls once per attached controller.
//   INPUT_OK, INPUT_E_FAIL   the input start-up results.
//
// Sound (sound/sound.h, sound/sound_state.h)
//   g_performance, g_loader, g_audioPath   the music system's performance,
//                  file loader and audio path: SDL_mixer's output, our bounded
//                  file reads and checks, and the music volume.
//   segments       the ten numbered sounds: a MIDI segment plays as music
//                  (rendered by FluidSynth), a WAV segment as a mixer chunk.
//   DMUS_SEGF_SECONDARY   mix over the primary segment instead of replacing
//                  it: a chunk on a free mixer channel.
//
// Window and shell (platform/video/window.h, app/app.h)
//   WM_…, WndProc  a window procedure fed from a message queue that the
//                  platform layer fills from SDL events.
//
// Game state (game/game_state.h)
//   RECT           a position record that is also a text's clip box.
//   CLASS, g_objects   the game's one class and its list: start-up makes one
//                  object, which owns a heap integer nothing reads, and
//                  shut-down frees it, as designed.
#pragma once
