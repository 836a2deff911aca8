# The schema check: the facade and program tests keep a copy of every
# configuration document and report they use (tests/schema/document_capture.*)
# in AML_CAPTURE_DIR, and tests/schema validates that folder against the
# schemas in docs/ once they have run. It needs Debian's python3-jsonschema and
# python3-pytest; a cross build leaves it out (its tests run under emulation).
# tests/schema gates itself on AML_SCHEMA_CHECK and says why it is skipped.
set(AML_CAPTURE_DIR "${PROJECT_BINARY_DIR}/captured-documents")
set(AML_SCHEMA_CHECK OFF)
set(AML_CAPTURE_TEST_PROPERTIES "")
aml_python_has(AML_SCHEMA_MODULES_FOUND jsonschema pytest)
if(NOT CMAKE_CROSSCOMPILING AND AML_SCHEMA_MODULES_FOUND)
  set(AML_SCHEMA_CHECK ON)
  # The test programs need a fresh folder first (fixture aml_capture_folder)
  # and fill it for the check (aml_captured_documents).
  set(AML_CAPTURE_TEST_PROPERTIES
      ENVIRONMENT "AML_CAPTURE_DIR=${AML_CAPTURE_DIR}"
      FIXTURES_REQUIRED aml_capture_folder
      FIXTURES_SETUP aml_captured_documents)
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
