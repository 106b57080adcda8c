# The test X client that the desktop end-to-end tests drive.
add_executable(tembro-xclient ${CMAKE_CURRENT_LIST_DIR}/xclient.c)
target_link_libraries(tembro-xclient PRIVATE ${XCB_A} ${XAU_A} ${XDMCP_A})
set_target_properties(tembro-xclient PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(tembro_tests tembro-xclient)
include(${CMAKE_CURRENT_LIST_DIR}/wayland.cmake)
