# The manual page, `cmake --install` and the Debian package.
set(INSTALL_TESTS ${CMAKE_CURRENT_LIST_DIR})
add_test(NAME Install.ManualPage
  COMMAND ${INSTALL_TESTS}/manual_test.sh ${CMAKE_BINARY_DIR}/tembro-helper.1 ${CMAKE_SOURCE_DIR}/src/cli/dispatch.cpp)
add_test(NAME Install.Prefix COMMAND ${INSTALL_TESTS}/install_test.sh ${CMAKE_BINARY_DIR})
