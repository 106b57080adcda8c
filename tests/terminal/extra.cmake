# The interactive session driver of the terminal tests.
target_sources(tembro_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/pty_session.cpp)
