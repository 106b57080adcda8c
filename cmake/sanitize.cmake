# -DTEMBRO_SANITIZE=ON, in a build folder of its own (scripts/test uses
# build-asan): everything compiled with AddressSanitizer and
# UndefinedBehaviorSanitizer, where any report ends the process.
#
# Not instrumented, because Debian ships them prebuilt: the static archives
# of ICU (icui18n, icuuc, icudata), SQLite, libical, xcb (with xcb-xtest,
# xcb-randr, xcb-res, xcb-xkb), Xau and Xdmcp, and the libplist that the
# bundle reader loads at run time. ASan still sees our code hand them bad
# memory through its interceptors, but not their own faults.
#
# With clang the folder also builds the fuzz targets (fuzz/), and every
# target carries libFuzzer's coverage hooks, which the other programs never
# call.
option(TEMBRO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(TEMBRO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options(-fsanitize=fuzzer-no-link)
    add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../fuzz ${CMAKE_BINARY_DIR}/fuzz)
  endif()
endif()
