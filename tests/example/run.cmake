# Runs the example program on its sample paths and compares what it prints
# with the expected text; on a difference, shows it and keeps the output.
execute_process(COMMAND ${EXAMPLE}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "kovra_example failed (${rc}):\n${err}")
endif()
file(READ ${EXPECTED} expected)
if(NOT out STREQUAL expected)
  file(WRITE ${ACTUAL} "${out}")
  execute_process(COMMAND diff -u ${EXPECTED} ${ACTUAL} OUTPUT_VARIABLE difference)
  message(FATAL_ERROR "kovra_example printed another text (kept in ${ACTUAL}):\n${difference}")
endif()
