# Installs the build tree into a temporary prefix, then builds and runs an
# application against it twice, through find_package(zqr) and through
# pkg-config, and runs the installed tool on its installed sample data.
#
# cmake -DBUILD_DIR=... -DCONSUMER_DIR=... -DLIBDIR=lib -DGENERATOR=Ninja
#       -DCXX=c++ [-DCXX_FLAGS=...] -P install_test.cmake
string(RANDOM LENGTH 8 suffix)
set(tmp "$ENV{TMPDIR}")
if(NOT tmp)
  set(tmp /tmp)
endif()
set(work "${tmp}/zqr-install-test-${suffix}")
set(prefix "${work}/prefix")

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    file(REMOVE_RECURSE "${work}")
    message(FATAL_ERROR "${what} failed (${status}):\n${out}\n${err}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

function(expect what actual expected)
  if(NOT actual STREQUAL expected)
    file(REMOVE_RECURSE "${work}")
    message(FATAL_ERROR "${what}: got \"${actual}\", expected \"${expected}\"")
  endif()
endfunction()

run("install" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")

separate_arguments(flags UNIX_COMMAND "${CXX_FLAGS}")
run("configuring the consumer" ${CMAKE_COMMAND} -S "${CONSUMER_DIR}" -B "${work}/build"
    -G "${GENERATOR}" "-DCMAKE_PREFIX_PATH=${prefix}" "-DCMAKE_CXX_COMPILER=${CXX}"
    "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
run("building the consumer" ${CMAKE_COMMAND} --build "${work}/build")
run("running the consumer" "${work}/build/consumer")
expect("the consumer found with find_package" "${output}" "kernel 1, direct 1, regex yes\n")

# The .pc files find the prefix from where they lie.
run("asking pkg-config for the prefix" ${CMAKE_COMMAND} -E env
    "PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig" pkg-config --variable=prefix zqr)
string(STRIP "${output}" pkgprefix)
get_filename_component(pkgprefix "${pkgprefix}" REALPATH)
get_filename_component(realprefix "${prefix}" REALPATH)
expect("the prefix pkg-config gives" "${pkgprefix}" "${realprefix}")

run("asking pkg-config" ${CMAKE_COMMAND} -E env "PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig"
    pkg-config --cflags --libs zqr)
separate_arguments(pkgflags UNIX_COMMAND "${output}")
run("compiling with pkg-config's flags" ${CXX} -std=c++20 ${flags} "${CONSUMER_DIR}/main.cpp"
    ${pkgflags} -o "${work}/pkg-consumer")
run("running the pkg-config consumer" ${CMAKE_COMMAND} -E env
    "LD_LIBRARY_PATH=${prefix}/${LIBDIR}" "${work}/pkg-consumer")
expect("the consumer built with pkg-config" "${output}" "kernel 1, direct 1, regex yes\n")

run("running the installed tool" "${prefix}/bin/zqr" query --format count "id > 0")
expect("the installed tool on its sample" "${output}" "3000\n")

# The manual page and the completion lie where man and bash look for them.
foreach(file share/man/man1/zqr.1 share/bash-completion/completions/zqr)
  if(NOT EXISTS "${prefix}/${file}")
    file(REMOVE_RECURSE "${work}")
    message(FATAL_ERROR "the install put no ${file} in place")
  endif()
endforeach()
# (No semicolons: run() passes its arguments on as a CMake list.)
set(complete "source '${prefix}/share/bash-completion/completions/zqr'
COMP_WORDS=(zqr ex)
COMP_CWORD=1
_zqr
echo \"\${COMPREPLY[*]}\"")
run("completing a command with the installed completion" bash -c "${complete}")
expect("the completion of \"zqr ex\"" "${output}" "explain\n")

file(REMOVE_RECURSE "${work}")
