# Run at install time: writes the desktop entry with the game's and the icon's
# absolute paths under the prefix actually installed to.
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(game "${prefix}/${VOLTARINK_BIN_DIR}/voltarink")
set(icon "${prefix}/${VOLTARINK_ICON_DIR}/voltarink.png")

# A desktop entry's string values escape backslashes; Exec additionally quotes
# its argument and escapes ", `, $ and \ inside it, and doubles %.
function(desktop_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

string(REPLACE "\\" "\\\\" quoted "${game}")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "`" "\\`" quoted "${quoted}")
string(REPLACE "$" "\\$" quoted "${quoted}")
desktop_string(VOLTARINK_DESKTOP_EXEC "\"${quoted}\"")
string(REPLACE "%" "%%" VOLTARINK_DESKTOP_EXEC "${VOLTARINK_DESKTOP_EXEC}")
desktop_string(VOLTARINK_DESKTOP_TRYEXEC "${game}")
desktop_string(VOLTARINK_DESKTOP_ICON "${icon}")

set(entry "$ENV{DESTDIR}${prefix}/share/applications/voltarink.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${VOLTARINK_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
