# The project's own code builds with warnings on; they are errors under KOVRA_WERROR.
function(kovra_project_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${KOVRA_WERROR}>:-Werror>)
  # With AddressSanitizer and optimisation (RelWithDebInfo, Release), GCC 12
  # warns, in every source that compiles a std::regex, that a std::function in
  # libstdc++'s <regex> automaton may be used uninitialized (the move
  # constructor of its _State, which keeps the function in a union). It is a
  # false positive inside that header that no code of ours can avoid, and under
  # KOVRA_WERROR it stops the build: off in sanitized GCC builds only.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND KOVRA_SANITIZE)
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
endfunction()

if((KOVRA_SANITIZE OR KOVRA_BUILD_FUZZERS) AND KOVRA_TSAN)
  message(FATAL_ERROR "KOVRA_TSAN cannot be combined with KOVRA_SANITIZE or KOVRA_BUILD_FUZZERS")
endif()

# The sanitizers of the flavour being built, applied to the core and to every
# program that links it.
function(kovra_sanitize target)
  if(KOVRA_BUILD_FUZZERS)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined
      -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  elseif(KOVRA_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
      -fno-sanitize-recover=undefined)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  elseif(KOVRA_TSAN)
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PUBLIC -fsanitize=thread)
  endif()
endfunction()

# spdlog is header-only: each source that includes it would compile all of its
# functions again. The project's own binaries compile them once, in
# core/logging_library.cpp, and their sources see declarations only. Programs
# that include kovra's headers keep the header-only form.
function(kovra_logging_compiled_once target)
  target_compile_definitions(${target} PRIVATE SPDLOG_COMPILED_LIB)
  get_target_property(_kovra_sources ${target} SOURCES)
  if(NOT "${PROJECT_SOURCE_DIR}/core/logging_library.cpp" IN_LIST _kovra_sources)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/core/logging_library.cpp)
  endif()
endfunction()
