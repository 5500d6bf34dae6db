#pragma once

// kovra_core is built with hidden visibility so that the copies of header-only
// dependencies compiled into it (the logging library above all) stay private to
// it. Everything a program may call is marked with KOVRA_API.
#if defined(_WIN32)
#  if defined(KOVRA_CORE_BUILDING)
#    define KOVRA_API __declspec(dllexport)
#  else
#    define KOVRA_API __declspec(dllimport)
#  endif
#else
#  define KOVRA_API __attribute__((visibility("default")))
#endif
