# Installation: the libraries, plug-ins and data sources in one library
# folder, the message file in <datadir>/kvzp, kvzp.jar beside the Java native
# library (where it looks for it first), kvzp_mask in <bindir>, the public
# headers in <includedir>/kvzp, a pkg-config file and a CMake package.
# Installed programs and libraries find the suite through relative RUNPATHs,
# and are built with them: a build-tree RUNPATH that install edits would be
# padded with empty entries, which the loader reads as the working directory.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KVZP_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/kvzp)
set(KVZP_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/kvzp)
set(KVZP_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/kvzp)
set(KVZP_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Relative places, as the installed code sees them from its own folders.
file(RELATIVE_PATH _kvzp_data_from_lib ${CMAKE_INSTALL_FULL_LIBDIR} ${CMAKE_INSTALL_FULL_DATADIR}/kvzp)
file(RELATIVE_PATH _kvzp_lib_from_bin ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
# The framework looks for the message file there when no directory is given.
foreach(_t kvzp_framework kvzp_framework_hooked)
  if(TARGET ${_t})
    target_compile_definitions(${_t} PRIVATE KVZP_DATADIR_FROM_LIBDIR="${_kvzp_data_from_lib}")
  endif()
endforeach()

# Target, and the short name of its imported target in the CMake package.
set(_kvzp_libraries
  kvzp_os:os kvzp_env:env kvzp_xmlreader:xmlreader kvzp_icu:icu kvzp_dataconv:dataconv
  kvzp_trace:trace kvzp_errhandler:errhandler kvzp_framework:framework kvzp_parser:parser
  kvzp_paramgen:paramgen kvzp_hashmod:hashmod kvzp_instmgr:instmgr kvzp_ocisim:ocisim
  kvzp_lds_rdq:lds_rdq kvzp_lds_oracle:lds_oracle
  kvzp_hash:hash kvzp_col:col kvzp_eml:eml kvzp_age:age kvzp_ccn:ccn kvzp_nid:nid
  kvzp_dswap:dswap kvzp_ddswap:ddswap kvzp_cdswap:cdswap kvzp_lkp:lkp
  kvzp_oraudf:oraudf kvzp_oraudf_wrappers:oraudf_wrappers kvzp_jni:jni)

set(_kvzp_installed_files)  # "short:file" pairs for the CMake package
foreach(_pair ${_kvzp_libraries})
  string(REPLACE ":" ";" _pair "${_pair}")
  list(GET _pair 0 _t)
  list(GET _pair 1 _short)
  if(NOT TARGET ${_t})
    continue()
  endif()
  set_target_properties(${_t} PROPERTIES INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
  install(TARGETS ${_t} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)
  get_target_property(_out ${_t} OUTPUT_NAME)
  list(APPEND _kvzp_installed_files "${_short}:${_out}.so")
endforeach()

if(TARGET kvzp_mask)
  # The build tree keeps the libraries in ../lib from bin.
  set(_kvzp_mask_rpath "$ORIGIN/${_kvzp_lib_from_bin}")
  if(NOT _kvzp_lib_from_bin STREQUAL "../lib")
    list(APPEND _kvzp_mask_rpath "$ORIGIN/../lib")
  endif()
  set_target_properties(kvzp_mask PROPERTIES INSTALL_RPATH "${_kvzp_mask_rpath}" BUILD_WITH_INSTALL_RPATH ON)
  install(TARGETS kvzp_mask RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
endif()

if(DEFINED KVZP_ERRMSG_FILE)
  install(FILES ${KVZP_ERRMSG_FILE} DESTINATION ${KVZP_INSTALL_DATADIR} COMPONENT runtime)
endif()

if(TARGET kvzp_jar)
  get_target_property(_kvzp_jar kvzp_jar JAR_FILE)
  install(FILES ${_kvzp_jar} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime)
endif()

# Public headers: the block records, the framework, parser, generator, data
# conversion and lookup data source interfaces.
set(_kvzp_headers
  common/include/kvzp_ctrlblk.h common/include/kvzp_retcodes.h common/include/kvzp_export.h
  common/include/kvzp_kvpair.h common/include/kvzp_tokens.h
  framework/include/kvzp_provider.h parser/include/kvzp_parser.h paramgen/include/kvzp_paramgen.h
  dataconv/include/kvzp_dataconv.h dataconv/include/kvzp_dcnv_number.h dataconv/include/kvzp_dcnv_datetime.h
  lds/include/kvzp_lds.h)
list(TRANSFORM _kvzp_headers PREPEND ${PROJECT_SOURCE_DIR}/)
install(FILES ${_kvzp_headers} DESTINATION ${KVZP_INSTALL_INCLUDEDIR} COMPONENT devel)

# pkg-config: the interfaces a host calls (framework, parser, generator, data
# conversion); the libraries carry no "lib" prefix, hence -l:.
set(_kvzp_pc_libs)
foreach(_t kvzp_framework kvzp_parser kvzp_paramgen kvzp_dataconv kvzp_os)
  if(TARGET ${_t})
    get_target_property(_out ${_t} OUTPUT_NAME)
    string(APPEND _kvzp_pc_libs " -l:${_out}.so")
  endif()
endforeach()
set(KVZP_PC_LIBS "${_kvzp_pc_libs}")
file(RELATIVE_PATH KVZP_PC_PREFIX_FROM_PCDIR ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" KVZP_PC_PREFIX_FROM_PCDIR "${KVZP_PC_PREFIX_FROM_PCDIR}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/kvzp.pc.in ${CMAKE_BINARY_DIR}/install/kvzp.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/install/kvzp.pc DESTINATION ${KVZP_INSTALL_PKGCONFIGDIR} COMPONENT devel)

# CMake package: find_package(kvzp) gives kvzp::<short name> for each
# installed library and kvzp::kvzp for the host interfaces.
set(KVZP_CONFIG_LIBRARIES "${_kvzp_installed_files}")
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/kvzpConfig.cmake.in
  ${CMAKE_BINARY_DIR}/install/kvzpConfig.cmake
  INSTALL_DESTINATION ${KVZP_INSTALL_CMAKEDIR}
  PATH_VARS CMAKE_INSTALL_LIBDIR KVZP_INSTALL_INCLUDEDIR KVZP_INSTALL_DATADIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/install/kvzpConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/install/kvzpConfig.cmake ${CMAKE_BINARY_DIR}/install/kvzpConfigVersion.cmake
        DESTINATION ${KVZP_INSTALL_CMAKEDIR} COMPONENT devel)

# No built program or library searches the working directory for libraries.
if(KVZP_BUILD_TESTS)
  add_test(NAME build.RunpathsNotRelative
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/check_runpath.py ${CMAKE_BINARY_DIR})
endif()

# CI: an install into an empty prefix, used alone. Under the sanitizers the
# installed libraries need their runtimes preloaded, so the check is left out.
if(KVZP_BUILD_TESTS AND NOT KVZP_SANITIZE AND NOT KVZP_TSAN AND TARGET kvzp_mask)
  file(GLOB _kvzp_mask_check ${PROJECT_SOURCE_DIR}/*/tests/mask_check.py ${PROJECT_SOURCE_DIR}/*/*/tests/mask_check.py)
  file(GLOB _kvzp_sample ${PROJECT_SOURCE_DIR}/*/data/lkp.spec ${PROJECT_SOURCE_DIR}/*/*/data/lkp.spec)
  if(_kvzp_mask_check AND _kvzp_sample)
    list(GET _kvzp_mask_check 0 _kvzp_mask_check)
    list(GET _kvzp_sample 0 _kvzp_sample)
    get_filename_component(_kvzp_sample_dir ${_kvzp_sample} DIRECTORY)
    add_test(NAME install.InstalledTreeWorksAlone
      COMMAND bash ${PROJECT_SOURCE_DIR}/tools/install_check.sh ${CMAKE_BINARY_DIR}
              ${PROJECT_SOURCE_DIR}/docs/examples ${_kvzp_mask_check} ${_kvzp_sample_dir} ${CMAKE_INSTALL_LIBDIR})
    set(_kvzp_env)
    if(KVZP_TESTKIT_SQLITE_DRIVER AND TARGET kvzp_lkp AND TARGET kvzp_lds_rdq)
      list(APPEND _kvzp_env "KVZP_SQLITE_ODBC_DRIVER=${KVZP_TESTKIT_SQLITE_DRIVER}")
    endif()
    if(TARGET kvzp_jar AND Java_JAVA_EXECUTABLE AND Java_JAVAC_EXECUTABLE)
      list(APPEND _kvzp_env "JAVA=${Java_JAVA_EXECUTABLE}" "JAVAC=${Java_JAVAC_EXECUTABLE}")
    endif()
    set_tests_properties(install.InstalledTreeWorksAlone PROPERTIES ENVIRONMENT "${_kvzp_env}"
      PASS_REGULAR_EXPRESSION "installed tree works alone" TIMEOUT 600)
  endif()
endif()
