# The test Wayland client that the Wayland end-to-end tests drive. Unlike
# the helper, it links libwayland-client and libxkbcommon directly.
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client xkbcommon)
add_executable(tembro-wlclient ${CMAKE_CURRENT_LIST_DIR}/wlclient.c)
target_link_libraries(tembro-wlclient PRIVATE tembro_wayland_protocols PkgConfig::WAYLAND_CLIENT)
set_target_properties(tembro-wlclient PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(tembro_tests tembro-wlclient)
