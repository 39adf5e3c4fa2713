# zqr_warnings: the warning set every target of the project compiles with.
add_library(zqr_warnings INTERFACE)
target_compile_options(zqr_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough -Wformat=2)
if(ZQR_WERROR)
  target_compile_options(zqr_warnings INTERFACE -Werror)
endif()
