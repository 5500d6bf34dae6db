/*
 * Declares two functions with default symbol visibility that look up or create a named logger in
 * that module's own logging registry.
 */
#pragma once

__attribute__((visibility("default"))) bool secondCopySeesLogger(const char* name);
/* Returns the raw pointer of the newly created logger. */
__attribute__((visibility("default"))) void* secondCopyCreatesLogger(const char* name);
