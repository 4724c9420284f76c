# The outcomes of an entry in the run record are listed once, in the record's
# JSON Schema (docs/record.schema.json, definitions.outcome.enum). The code
# takes them from there: generated/core/record_outcomes.h holds a constant
# for each (kCleaned for "cleaned") and the list in its order. The manual
# page test and tests/support/check_record.py read the same list.
set(nv_schema ${CMAKE_SOURCE_DIR}/docs/record.schema.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${nv_schema})
file(READ ${nv_schema} nv_schema_text)
string(JSON nv_outcome_count LENGTH "${nv_schema_text}" definitions outcome enum)
set(NV_OUTCOME_CONSTANTS "")
set(NV_OUTCOME_LIST "")
math(EXPR nv_last "${nv_outcome_count} - 1")
foreach(i RANGE ${nv_last})
  string(JSON nv_outcome GET "${nv_schema_text}" definitions outcome enum ${i})
  if(NOT nv_outcome MATCHES "^[a-z]+$")
    message(FATAL_ERROR "record outcome '${nv_outcome}' is not one lower-case word")
  endif()
  string(SUBSTRING ${nv_outcome} 0 1 nv_first)
  string(SUBSTRING ${nv_outcome} 1 -1 nv_rest)
  string(TOUPPER ${nv_first} nv_first)
  string(APPEND NV_OUTCOME_CONSTANTS "inline constexpr const char* k${nv_first}${nv_rest} = \"${nv_outcome}\";\n")
  string(APPEND NV_OUTCOME_LIST "    k${nv_first}${nv_rest},\n")
endforeach()
set(NV_OUTCOME_COUNT ${nv_outcome_count})
configure_file(${CMAKE_SOURCE_DIR}/src/core/record_outcomes.h.in
               ${CMAKE_BINARY_DIR}/generated/core/record_outcomes.h @ONLY)
