# Fails when libzqr exports a name outside its interface.  Run as
#   cmake -DLIBRARY=<libzqr> -DNM=<nm> -P check_exports.cmake
if(NOT LIBRARY OR NOT NM)
  message(FATAL_ERROR "LIBRARY and NM must be given")
endif()

execute_process(COMMAND ${NM} -D --defined-only --demangle --format=posix ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()

# The interface, as demangled names: the plug-in entry points, the query
# object, the user operator API, the regular-expression helpers and the
# release of lookup-key values, with what the C++ ABI emits for their classes.
set(allowed
    "^createPlugin$"
    "^extensionPointName$"
    "^zqrProcessInit\\(\\)$"
    "^zqrQueryForQR::"
    "^zqrUserOperator::"
    "^zqrUserOperatorSet::"
    "^zzUserDefinedOperators$"
    "^zqrCompileRE\\("
    "^zqrExecRE\\("
    "^zqrFreeRE\\("
    "^zzqrDeleteKeyValues\\("
    "^(typeinfo|typeinfo name|vtable) for zqr(QueryForQR|UserOperator|UserOperatorSet)$")

string(REPLACE "\n" ";" lines "${listing}")
set(exported 0)
set(unexpected "")
foreach(line IN LISTS lines)
  # posix format: "<name> <type> <value> <size>"; the name may hold blanks.
  if(NOT line MATCHES "^(.+) [A-Za-z] [0-9a-f]*( [0-9a-f]*)?$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  math(EXPR exported "${exported} + 1")
  set(known FALSE)
  foreach(pattern IN LISTS allowed)
    if(name MATCHES "${pattern}")
      set(known TRUE)
      break()
    endif()
  endforeach()
  if(NOT known)
    string(APPEND unexpected "  ${name}\n")
  endif()
endforeach()

if(exported EQUAL 0)
  message(FATAL_ERROR "no exported names found in ${LIBRARY}")
endif()
if(unexpected)
  message(FATAL_ERROR "libzqr exports names outside its interface:\n${unexpected}")
endif()
foreach(required createPlugin extensionPointName zzUserDefinedOperators)
  if(NOT listing MATCHES "(^|\n)${required} ")
    message(FATAL_ERROR "libzqr does not export ${required}")
  endif()
endforeach()
message(STATUS "${exported} exported names, all of the interface")
