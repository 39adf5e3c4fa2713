# zqr_warnings: the warning set every target of the project compiles with.
add_library(zqr_warnings INTERFACE)
target_compile_options(zqr_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough -Wformat=2)
if(ZQR_WERROR)
  target_compile_options(zqr_warnings INTERFACE -Werror)
endif()
# g++ 12 at -O3 (the release preset) reports a memcpy overlap inside
# std::string's operator+ that cannot happen (GCC bug 105651, fixed in 13):
# a false alarm in the standard library, not in our code.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(zqr_warnings INTERFACE -Wno-restrict)
endif()
