// Test seam: makes chosen platform steps fail without a real fault.
// Tests set faults directly; a real process can be given them in the
// VOLTARINK_FAULTS variable (comma-separated names, e.g. "device-hardware,font").
#pragma once

enum class PlatFault {
    // graphics
    GraphicsObject,        // the graphics object cannot be created
    DisplayMode,           // the display mode query fails
    DeviceHardware,        // first device try: accelerated renderer
    DeviceHardwareSecond,  // second device try: accelerated renderer, no vsync request
    DeviceSoftware,        // third device try: software renderer
    Font,                  // every font creation fails
    WarningBoxFont,        // the warning box's own font cannot be opened
    // input
    InputObject,
    KeyboardCreate,
    KeyboardFormat,
    KeyboardCooperative,
    MouseCreate,
    MouseFormat,
    MouseCooperative,
    PadEnumerate,
    PadOpen,               // every pad open during enumeration fails
    PadCapabilities,       // every capability query during enumeration fails
    PadFormat,
    PadCooperative,
    // sound
    SoundComInit,
    SoundPerformance,
    SoundInitAudio,
    SoundLoader,
    SoundSearchDirectory,
    SoundLoad,             // every segment load fails
    SoundAudioPath,
    SoundLoopPoints,
    SoundRepeats,
    Count
};

void PlatSetFault(PlatFault fault, bool fail);
bool PlatShouldFail(PlatFault fault);
void PlatClearFaults();

// Reads VOLTARINK_FAULTS. Unknown names are ignored, with one line on
// standard error for all of them; the shipped game runs on as if unset.
void PlatLoadFaultsFromEnvironment();
