# Installs the build tree into a private prefix, then configures, builds and
# runs the consumer project against it.
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${KOVRA_BINARY_DIR} --prefix ${prefix}
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
# The umbrella header includes every installed header, so that the consumer,
# which includes it alone, compiles them all.
file(READ ${prefix}/include/kovra/kovra.h umbrella)
file(GLOB_RECURSE installed RELATIVE ${prefix}/include ${prefix}/include/kovra/*)
foreach(header IN LISTS installed)
  if(NOT header STREQUAL "kovra/kovra.h")
    string(REPLACE "." "\\." pattern "${header}")
    if(NOT umbrella MATCHES "(^|\n)#include <${pattern}>")
      message(FATAL_ERROR "installed but not in kovra/kovra.h: ${header}")
    endif()
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${CONSUMER_SOURCE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
  -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_CXX_FLAGS=${CONSUMER_CXX_FLAGS}"
  -DCMAKE_EXE_LINKER_FLAGS=${CONSUMER_CXX_FLAGS}
  RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "configure failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "build failed: ${rc}")
endif()
execute_process(COMMAND ${WORK_DIR}/build/consumer RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out MATCHES "consumer ok")
  message(FATAL_ERROR "consumer failed: ${rc} ${out}")
endif()
