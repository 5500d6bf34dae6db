# Warnings are errors in the project's own code.
function(kovra_project_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

set(KOVRA_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)

function(kovra_sanitize target)
  if(KOVRA_SANITIZE)
    target_compile_options(${target} PRIVATE ${KOVRA_SANITIZER_FLAGS})
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
endfunction()
