# The schema check: the facade and program tests keep a copy of every
# configuration document and report they use (tests/schema/document_capture.*)
# in AML_CAPTURE_DIR, and tests/schema validates that folder against the
# schemas in docs/ once they have run. It needs Debian's python3-jsonschema and
# python3-pytest; a cross build leaves it out (its tests run under emulation).
set(AML_CAPTURE_DIR "${PROJECT_BINARY_DIR}/captured-documents")
set(AML_SCHEMA_CHECK OFF)
set(AML_CAPTURE_TEST_PROPERTIES "")
if(NOT CMAKE_CROSSCOMPILING)
  execute_process(COMMAND /usr/bin/python3 -c "import jsonschema, pytest"
                  RESULT_VARIABLE aml_schema_modules_missing OUTPUT_QUIET ERROR_QUIET)
  if(aml_schema_modules_missing EQUAL 0)
    set(AML_SCHEMA_CHECK ON)
    # The test programs need a fresh folder first (fixture
    # aml_capture_folder) and fill it for the check (aml_captured_documents).
    set(AML_CAPTURE_TEST_PROPERTIES
        ENVIRONMENT "AML_CAPTURE_DIR=${AML_CAPTURE_DIR}"
        FIXTURES_REQUIRED aml_capture_folder
        FIXTURES_SETUP aml_captured_documents)
  else()
    message(STATUS "Schema check skipped: /usr/bin/python3 lacks jsonschema or pytest "
                   "(scripts/install-deps.sh docs)")
  endif()
endif()

# Lets a test program call aml_test::capture_document and, when the schema
# check is on, keeps every document its prepare and get_result calls see.
function(aml_capture_documents target)
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests/schema")
  if(AML_SCHEMA_CHECK)
    target_sources(${target} PRIVATE "${PROJECT_SOURCE_DIR}/tests/schema/document_capture.cpp")
    target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
  endif()
endfunction()
