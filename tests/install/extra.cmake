# The manual page, `cmake --install` and the Debian package.
set(INSTALL_TESTS ${CMAKE_CURRENT_LIST_DIR})
add_test(NAME Install.ManualPage
  COMMAND ${INSTALL_TESTS}/manual_test.sh ${CMAKE_BINARY_DIR}/tembro-helper.1 ${CMAKE_SOURCE_DIR}/src/cli/dispatch.cpp)
add_test(NAME Install.Prefix COMMAND ${INSTALL_TESTS}/install_test.sh ${CMAKE_BINARY_DIR})
add_test(NAME Install.Package
  COMMAND ${INSTALL_TESTS}/package_test.sh ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
# The package is a second build of the helper: alone, so that it slows no
# timed test, and with the time a build without ccache takes.
set_tests_properties(Install.Package PROPERTIES RUN_SERIAL TRUE TIMEOUT 3600)
