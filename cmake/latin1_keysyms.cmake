# The names libxkbcommon writes in a keymap's text for the Latin-1 keysyms
# (U+0020 to U+007E and U+00A0 to U+00FF, whose keysyms are their code
# points): the first of each value in its keysym header. Typing reads them
# from the seat's keymap text without loading the library; a test checks
# them against xkb_keysym_get_name.
find_file(XKB_KEYSYMS_H xkbcommon/xkbcommon-keysyms.h REQUIRED)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${XKB_KEYSYMS_H})
file(STRINGS ${XKB_KEYSYMS_H} defines
     REGEX "^#define XKB_KEY_[A-Za-z0-9_]+[ \t]+0x0*([2-7]|[a-fA-F])[0-9a-fA-F][ \t]")
set(entries "")
foreach(line IN LISTS defines)
  string(REGEX MATCH "XKB_KEY_([A-Za-z0-9_]+)[ \t]+0x0*([0-9a-fA-F]+)" _ "${line}")
  set(name ${CMAKE_MATCH_1})
  math(EXPR value "0x${CMAKE_MATCH_2}")
  if(value EQUAL 127 OR DEFINED latin1_seen_${value})
    continue()
  endif()
  set(latin1_seen_${value} TRUE)
  string(APPEND entries "{${value}, \"${name}\"},\n")
endforeach()
set(LATIN1_KEYSYMS_DIR ${CMAKE_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${LATIN1_KEYSYMS_DIR}/latin1_keysym_names.inc CONTENT "${entries}")
target_include_directories(tembro_core PRIVATE ${LATIN1_KEYSYMS_DIR})
