# What `cmake --install` puts in place: libzkernel and libzqr with their public
# headers, the zqr tool with its sample data, manual page and bash completion, a CMake package for
# find_package(zqr) (targets zqr::zqr and zqr::zkernel) and pkg-config files.
include(CMakePackageConfigHelpers)

set(ZQR_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/zqr)
set(ZQR_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Installed consumers find both libraries' headers under include/; libzqr
# finds libzkernel beside itself.
target_include_directories(zqr PUBLIC $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set_target_properties(zqr PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS zkernel zqr EXPORT zqrTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET zqr_cli)
  install(TARGETS zqr_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The manual page zqr(1) and the bash completion, where man and
  # bash-completion look under the prefix.
  install(FILES tools/zqr/share/zqr.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES tools/zqr/share/zqr.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME zqr)
endif()

# The public headers: the kernel's, and of the plug-in what an embedding
# application uses (set-up and evaluation, user operators, the value type
# codes, the regular-expression helpers, releasing lookup-key values).
install(DIRECTORY kernel/include/zkernel DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        FILES_MATCHING PATTERN "*.h")
install(FILES qr/export.h qr/kernel.h qr/limits.h qr/useroperators.h qr/zqrSetup.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qr)
install(FILES qr/tree/value.h qr/tree/strings.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qr/tree)
install(FILES qr/fields/lookupkeys.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qr/fields)

# The tool's bundled sample, which it reads when no --data is given.
install(FILES examples/customers.jsonl examples/customers.schema.json examples/orders.csv
              examples/products.jsonl
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zqr/examples)

install(EXPORT zqrTargets NAMESPACE zqr:: DESTINATION ${ZQR_INSTALL_CMAKEDIR})
file(WRITE ${PROJECT_BINARY_DIR}/zqrConfig.cmake.in [[
@PACKAGE_INIT@
include(CMakeFindDependencyMacro)
find_dependency(Threads)
include("${CMAKE_CURRENT_LIST_DIR}/zqrTargets.cmake")
check_required_components(zqr)
]])
configure_package_config_file(${PROJECT_BINARY_DIR}/zqrConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/zqrConfig.cmake
                              INSTALL_DESTINATION ${ZQR_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zqrConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zqrConfig.cmake ${PROJECT_BINARY_DIR}/zqrConfigVersion.cmake
        DESTINATION ${ZQR_INSTALL_CMAKEDIR})

# pkg-config: paths relative to the .pc file, so that the tree can move.  The
# libraries' directory can lie more than one level down (lib/x86_64-linux-gnu
# when installing into /usr), so the way up is counted, not assumed.
file(RELATIVE_PATH ZQR_PKGCONFIG_UP "/${ZQR_INSTALL_PKGCONFIGDIR}" "/")
string(REGEX REPLACE "/$" "" ZQR_PKGCONFIG_UP "${ZQR_PKGCONFIG_UP}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/pkgconfig/zkernel.pc @ONLY CONTENT [[
prefix=${pcfiledir}/@ZQR_PKGCONFIG_UP@
libdir=${prefix}/@CMAKE_INSTALL_LIBDIR@
includedir=${prefix}/@CMAKE_INSTALL_INCLUDEDIR@

Name: zkernel
Description: The object database kernel stand-in: in-memory object store, indexes and the query path
Version: @PROJECT_VERSION@
Libs: -L${libdir} -lzkernel
Libs.private: -pthread
Cflags: -I${includedir}
]])
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/pkgconfig/zqr.pc @ONLY CONTENT [[
prefix=${pcfiledir}/@ZQR_PKGCONFIG_UP@
libdir=${prefix}/@CMAKE_INSTALL_LIBDIR@
includedir=${prefix}/@CMAKE_INSTALL_INCLUDEDIR@

Name: zqr
Description: The query-language plug-in of the object database kernel
Version: @PROJECT_VERSION@
Requires: zkernel = @PROJECT_VERSION@
Libs: -L${libdir} -lzqr
Cflags: -I${includedir}
]])
install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/zkernel.pc ${PROJECT_BINARY_DIR}/pkgconfig/zqr.pc
        DESTINATION ${ZQR_INSTALL_PKGCONFIGDIR})
