# Installs the build tree under a fresh prefix, or packs it with CPack, and
# checks that exactly the program, its manual page, its bash completion, the
# README and the sample jobs arrive, the files byte for byte as in the source
# tree (the manual page as the build made it, naming the files under the
# install prefix the build is configured for).
#
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DMODE=tree|tgz|deb -P check_install.cmake
#
# MODE deb exits with 77 (skipped) where dpkg-deb is missing.

cmake_minimum_required(VERSION 3.25)

foreach(variable BUILD_DIR SOURCE_DIR WORK_DIR MODE)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

# The install prefix the build is configured for, which the manual page and
# the Debian package follow.
load_cache("${BUILD_DIR}" READ_WITH_PREFIX build_ CMAKE_INSTALL_PREFIX)
if(NOT build_CMAKE_INSTALL_PREFIX)
  message(FATAL_ERROR "no CMAKE_INSTALL_PREFIX in ${BUILD_DIR}/CMakeCache.txt")
endif()

# Installed path (under the prefix) -> source file ("" for a file the build
# makes, checked on its own).
set(expected_files
    "bin/vuvudava" ""
    "share/man/man1/vuvudava.1" ""
    "share/bash-completion/completions/vuvudava" "completions/vuvudava.bash"
    "share/doc/vuvudava/README.md" "README.md"
    "share/doc/vuvudava/examples/customers/CUSTOMER.DAT" "examples/customers/CUSTOMER.DAT"
    "share/doc/vuvudava/examples/customers/TRAVU.DAT" "examples/customers/TRAVU.DAT"
    "share/doc/vuvudava/examples/customers/make_customers.py"
    "examples/customers/make_customers.py"
    "share/doc/vuvudava/examples/cobol/ACCOUNTS.DAT" "examples/cobol/ACCOUNTS.DAT"
    "share/doc/vuvudava/examples/cobol/TRAVU.DAT" "examples/cobol/TRAVU.DAT"
    "share/doc/vuvudava/examples/cobol/make_accounts.py" "examples/cobol/make_accounts.py")

function(run_checked)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output
                  ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed (${result}): ${ARGN}\n${output}${error}")
  endif()
  set(run_output "${output}" PARENT_SCOPE)
endfunction()

# The manual page is the build's, and its paths are those under the prefix the
# build is configured for: the README and examples, and the completion file.
function(check_manual_page page)
  file(SHA256 "${page}" got)
  file(SHA256 "${BUILD_DIR}/doc/vuvudava.1" want)
  if(NOT got STREQUAL want)
    message(FATAL_ERROR "${page} differs from the build's ${BUILD_DIR}/doc/vuvudava.1")
  endif()
  file(READ "${page}" text)
  string(REPLACE "\\-" "-" text "${text}")
  set(prefix "${build_CMAKE_INSTALL_PREFIX}")
  foreach(path "${prefix}/share/doc/vuvudava/examples/customers"
               "${prefix}/share/bash-completion/completions/vuvudava")
    string(FIND "${text}" "${path}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the manual page does not name ${path}")
    endif()
  endforeach()
  if(text MATCHES "@[A-Z_]+@")
    message(FATAL_ERROR "the manual page holds ${CMAKE_MATCH_0}")
  endif()
endfunction()

# The completion file offers the options and the file names of a job, as
# bash would on TAB (where bash is there to run it).
function(check_completion file)
  find_program(bash bash)
  if(NOT bash)
    message("bash is not installed: the completion is not run")
    return()
  endif()
  set(directory "${WORK_DIR}/completion")
  file(REMOVE_RECURSE "${directory}")
  file(MAKE_DIRECTORY "${directory}")
  run_checked("${bash}" --norc --noprofile "${SOURCE_DIR}/tests/install/check_completion.bash"
              "${file}" "${directory}")
endfunction()

# Checks the tree under root: the expected files and nothing else.
function(check_tree root)
  file(GLOB_RECURSE found RELATIVE "${root}" LIST_DIRECTORIES false "${root}/*")
  set(wanted "")
  list(LENGTH expected_files pairs)
  math(EXPR last "${pairs} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET expected_files ${i} installed)
    list(GET expected_files ${j} source)
    list(APPEND wanted "${installed}")
    if(NOT EXISTS "${root}/${installed}")
      message(FATAL_ERROR "${installed} is missing under ${root}")
    endif()
    if(source)
      file(SHA256 "${root}/${installed}" got)
      file(SHA256 "${SOURCE_DIR}/${source}" want)
      if(NOT got STREQUAL want)
        message(FATAL_ERROR "${installed} differs from ${source}")
      endif()
    endif()
  endforeach()
  list(SORT found)
  list(SORT wanted)
  if(NOT found STREQUAL wanted)
    message(FATAL_ERROR "the tree under ${root} holds\n  ${found}\ninstead of\n  ${wanted}")
  endif()
  check_manual_page("${root}/share/man/man1/vuvudava.1")
  check_completion("${root}/share/bash-completion/completions/vuvudava")
  run_checked("${root}/bin/vuvudava" --version)
  if(NOT run_output MATCHES "^vuvudava [0-9]+\\.[0-9]+\\.[0-9]+\n$")
    message(FATAL_ERROR "the installed program says '${run_output}' to --version")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

if(MODE STREQUAL "tree")
  run_checked("${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${WORK_DIR}/prefix")
  check_tree("${WORK_DIR}/prefix")
elseif(MODE STREQUAL "tgz")
  run_checked("${CMAKE_CPACK_COMMAND}" -G TGZ --config "${BUILD_DIR}/CPackConfig.cmake" -B
              "${WORK_DIR}")
  file(GLOB packages "${WORK_DIR}/vuvudava-*.tar.gz")
  list(LENGTH packages count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "cpack made '${packages}' instead of one .tar.gz")
  endif()
  file(MAKE_DIRECTORY "${WORK_DIR}/unpacked")
  file(ARCHIVE_EXTRACT INPUT "${packages}" DESTINATION "${WORK_DIR}/unpacked")
  # The archive holds one top directory named like the package.
  file(GLOB tops LIST_DIRECTORIES true "${WORK_DIR}/unpacked/*")
  list(LENGTH tops count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "the archive holds '${tops}' at its top instead of one directory")
  endif()
  check_tree("${tops}")
elseif(MODE STREQUAL "deb")
  find_program(dpkg_deb dpkg-deb)
  if(NOT dpkg_deb)
    message("dpkg-deb is not installed")
    cmake_language(EXIT 77)
  endif()
  # dpkg-shlibdeps takes over a second to scan the package database; the
  # files are what is checked here, so the listed dependencies stand in.
  run_checked("${CMAKE_CPACK_COMMAND}" -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B
              "${WORK_DIR}" -D CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF -D
              "CPACK_DEBIAN_PACKAGE_DEPENDS=libc6, libstdc++6, libgcc-s1")
  file(GLOB packages "${WORK_DIR}/vuvudava_*.deb")
  list(LENGTH packages count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "cpack made '${packages}' instead of one .deb")
  endif()
  run_checked("${dpkg_deb}" --field "${packages}" Package)
  if(NOT run_output STREQUAL "vuvudava\n")
    message(FATAL_ERROR "the package is named '${run_output}'")
  endif()
  run_checked("${dpkg_deb}" --extract "${packages}" "${WORK_DIR}/unpacked")
  check_tree("${WORK_DIR}/unpacked${build_CMAKE_INSTALL_PREFIX}")
else()
  message(FATAL_ERROR "MODE is tree, tgz or deb, not '${MODE}'")
endif()
