# The test X client that the desktop end-to-end tests drive.
add_executable(tembro-xclient ${CMAKE_CURRENT_LIST_DIR}/xclient.c)
# The client reads keys as toolkits do, through libxkbcommon-x11, which
# needs the shared libxcb.
pkg_check_modules(XCLIENT_XKB REQUIRED IMPORTED_TARGET xkbcommon-x11 xcb-xkb xcb)
target_link_libraries(tembro-xclient PRIVATE PkgConfig::XCLIENT_XKB)
set_target_properties(tembro-xclient PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(tembro_tests tembro-xclient)
include(${CMAKE_CURRENT_LIST_DIR}/wayland.cmake)
