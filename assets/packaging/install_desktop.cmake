# Run at install time: writes the desktop entry with the game's and the icon's
# absolute paths under the prefix actually installed to (or the icon's theme
# name, when the install is a system's).
get_filename_component(prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
set(game "${prefix}/${VOLTARINK_DESKTOP_PROGRAM}")
if(VOLTARINK_DESKTOP_ICON_NAME)
  set(icon "${VOLTARINK_DESKTOP_ICON_NAME}")
else()
  set(icon "${prefix}/${VOLTARINK_ICON_DIR}/voltarink.png")
endif()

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
configure_file("${VOLTARINK_DESKTOP_TEMPLATE}" "${entry}" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
