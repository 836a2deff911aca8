# The one gate of every optional part of the build (the analyser program,
# the Java binding and its tests, the benchmarks, the Python package and its
# tests, the golden-report, agreement and schema tests). A part's
# CMakeLists.txt first looks for what it needs (QUIET, or aml_python_has
# below), then calls
#
#   aml_optional_part(<part>
#     [ENABLED_BY <variable>...]    every one must be true (a switch)
#     [DISABLED_BY <variable>...]   none may be true (instrumented or cross builds)
#     [REQUIRES <variable>...]      every one must be true (a package found)
#     [TARGETS <target>...]         every one must exist (a part configured earlier)
#     [NEEDS "<what is missing>"]   [GROUP <scripts/install-deps.sh group>])
#
# Unless everything holds it prints one status line saying why and returns
# from the calling CMakeLists.txt (it is a macro for that reason), so that
# the part is left out and the rest of the build goes on.
macro(aml_optional_part aml_part_name)
  cmake_parse_arguments(aml_part "" "NEEDS;GROUP" "ENABLED_BY;DISABLED_BY;REQUIRES;TARGETS"
                        ${ARGN})
  set(aml_part_skip "")
  foreach(aml_part_variable IN LISTS aml_part_ENABLED_BY)
    if(NOT ${aml_part_variable} AND aml_part_skip STREQUAL "")
      set(aml_part_skip "switched off (${aml_part_variable})")
    endif()
  endforeach()
  foreach(aml_part_variable IN LISTS aml_part_DISABLED_BY)
    if(${aml_part_variable} AND aml_part_skip STREQUAL "")
      set(aml_part_skip "not built with ${aml_part_variable}")
    endif()
  endforeach()
  # A missing target was left out with its own line, which says why.
  foreach(aml_part_target IN LISTS aml_part_TARGETS)
    if(NOT TARGET ${aml_part_target} AND aml_part_skip STREQUAL "")
      set(aml_part_skip "${aml_part_target} is not built")
    endif()
  endforeach()
  if(aml_part_skip STREQUAL "")
    foreach(aml_part_variable IN LISTS aml_part_REQUIRES)
      if(NOT ${aml_part_variable})
        set(aml_part_skip "it needs ${aml_part_NEEDS} (scripts/install-deps.sh ${aml_part_GROUP})")
      endif()
    endforeach()
  endif()
  if(NOT aml_part_skip STREQUAL "")
    message(STATUS "${aml_part_name} skipped: ${aml_part_skip}")
    return()
  endif()
endmacro()

# Debian's interpreter, whatever comes first on PATH: the Python package is
# built for it and every Python test runs under it.
set(AML_PYTHON /usr/bin/python3)

# Sets <variable> true when AML_PYTHON imports every one of <module>...;
# the answer is cached per module list, so a reconfigure asks only once.
function(aml_python_has variable)
  string(REPLACE ";" "_" aml_modules_key "${ARGN}")
  set(aml_cache_name "AML_PYTHON_HAS_${aml_modules_key}")
  if(NOT DEFINED ${aml_cache_name})
    string(REPLACE ";" ", " aml_modules "${ARGN}")
    execute_process(COMMAND "${AML_PYTHON}" -c "import ${aml_modules}"
                    RESULT_VARIABLE aml_import_failed OUTPUT_QUIET ERROR_QUIET)
    if(aml_import_failed EQUAL 0)
      set(${aml_cache_name} TRUE CACHE INTERNAL "")
    else()
      set(${aml_cache_name} FALSE CACHE INTERNAL "")
    endif()
  endif()
  set(${variable} ${${aml_cache_name}} PARENT_SCOPE)
endfunction()

# Registers one ctest entry per test_*.py file of the calling folder (so that
# ctest -j runs them side by side), named <prefix>.<file without test_>,
# labelled <prefix>, run by Debian's pytest with `environment` (a list of
# NAME=VALUE).
function(aml_add_pytest_files prefix environment)
  file(GLOB aml_test_files CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/test_*.py")
  foreach(aml_test_file IN LISTS aml_test_files)
    get_filename_component(aml_test_name "${aml_test_file}" NAME_WE)
    string(REGEX REPLACE "^test_" "" aml_test_name "${aml_test_name}")
    add_test(NAME ${prefix}.${aml_test_name}
             COMMAND "${AML_PYTHON}" -m pytest -q -p no:cacheprovider "${aml_test_file}")
    set_tests_properties(${prefix}.${aml_test_name} PROPERTIES
      LABELS ${prefix} TIMEOUT 300 ENVIRONMENT "${environment};PYTHONDONTWRITEBYTECODE=1")
  endforeach()
endfunction()

# Sets <variable> true when <path> exists, for REQUIRES.
function(aml_path_exists variable path)
  if(EXISTS "${path}")
    set(${variable} TRUE PARENT_SCOPE)
  else()
    set(${variable} FALSE PARENT_SCOPE)
  endif()
endfunction()
