# Client code for the Wayland protocols the desktop speaks, generated at
# build time. wayland.xml and xdg-output come with Debian's packages; the
# wlroots and virtual-keyboard descriptions live in protocols/.
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
pkg_get_variable(WAYLAND_CORE_DIR wayland-scanner pkgdatadir)
if(NOT WAYLAND_PROTOCOLS_DIR OR NOT WAYLAND_CORE_DIR)
  message(FATAL_ERROR "wayland-protocols and libwayland-dev are needed (scripts/setup installs them)")
endif()

set(WAYLAND_GENERATED_DIR ${CMAKE_BINARY_DIR}/wayland-protocols)
file(MAKE_DIRECTORY ${WAYLAND_GENERATED_DIR})
set(WAYLAND_PROTOCOL_XML
  ${WAYLAND_CORE_DIR}/wayland.xml
  ${WAYLAND_PROTOCOLS_DIR}/unstable/xdg-output/xdg-output-unstable-v1.xml
  ${WAYLAND_PROTOCOLS_DIR}/stable/xdg-shell/xdg-shell.xml
  ${CMAKE_SOURCE_DIR}/protocols/wlr-virtual-pointer-unstable-v1.xml
  ${CMAKE_SOURCE_DIR}/protocols/virtual-keyboard-unstable-v1.xml
  ${CMAKE_SOURCE_DIR}/protocols/wlr-foreign-toplevel-management-unstable-v1.xml)

set(WAYLAND_PROTOCOL_SOURCES)
foreach(xml ${WAYLAND_PROTOCOL_XML})
  get_filename_component(base ${xml} NAME_WE)
  set(header ${WAYLAND_GENERATED_DIR}/${base}-client-protocol.h)
  set(code ${WAYLAND_GENERATED_DIR}/${base}-protocol.c)
  add_custom_command(OUTPUT ${header} ${code}
    COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${header}
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${code}
    DEPENDS ${xml} VERBATIM)
  list(APPEND WAYLAND_PROTOCOL_SOURCES ${header} ${code})
endforeach()

# The interface descriptions only: the library itself is loaded at run time.
add_library(tembro_wayland_protocols STATIC ${WAYLAND_PROTOCOL_SOURCES})
target_include_directories(tembro_wayland_protocols PUBLIC ${WAYLAND_GENERATED_DIR})
set_target_properties(tembro_wayland_protocols PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(tembro_core PUBLIC tembro_wayland_protocols)
