// The library's trace: printf-style lines on standard output behind two
// process-wide switches, both off unless VOLKIT_TRACE asks at load
// (1: main lines, 2: main and lock-sector lines).
#pragma once

#include <cstdio>

// The C99 formats (%zu, %llu) everywhere: the Windows build prints through
// the compiler runtime's own printf, which has them.
#ifdef __MINGW_PRINTF_FORMAT
#define VOLKIT_TRACE_FORMAT __MINGW_PRINTF_FORMAT
#else
#define VOLKIT_TRACE_FORMAT printf
#endif

namespace volkit {

extern bool g_TraceOn;
extern bool g_LockTraceOn;

void trace(const char* fmt, ...) __attribute__((format(VOLKIT_TRACE_FORMAT, 1, 2)));
void traceLock(const char* fmt, ...) __attribute__((format(VOLKIT_TRACE_FORMAT, 1, 2)));
// Printed whatever the switches say.
void traceAlways(const char* fmt, ...) __attribute__((format(VOLKIT_TRACE_FORMAT, 1, 2)));

}  // namespace volkit
