// The game's three pieces of music, composed for it.
#pragma once

#include "midi_file.h"

MidiSong TitleTheme();    // BGM/patinko.mid: bright, loops on the title screen
MidiSong MatchTheme();    // BGM/exciting.mid: driving, loops during a match
MidiSong VictoryTheme();  // BGM/mario4_goal.mid: a short fanfare, loops while the winner is shown
