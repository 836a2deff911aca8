# The one gate of every optional part of the build (the analyser program,
# the Java binding and its tests, the benchmarks, the Python package, the
# golden-report test). A part's CMakeLists.txt first looks for what it needs
# (QUIET), then calls
#
#   aml_optional_part(<part>
#     [ENABLED_BY <variable>...]    every one must be true (a switch)
#     [DISABLED_BY <variable>...]   none may be true (instrumented or cross builds)
#     [REQUIRES <variable>...]      every one must be true (a package found)
#     [NEEDS "<what is missing>"]   [GROUP <scripts/install-deps.sh group>])
#
# Unless everything holds it prints one status line saying why and returns
# from the calling CMakeLists.txt (it is a macro for that reason), so that
# the part is left out and the rest of the build goes on.
macro(aml_optional_part aml_part_name)
  cmake_parse_arguments(aml_part "" "NEEDS;GROUP" "ENABLED_BY;DISABLED_BY;REQUIRES" ${ARGN})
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
