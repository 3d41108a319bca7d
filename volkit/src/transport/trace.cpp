#include "transport/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace volkit {
namespace {

int levelFromEnvironment() {
    const char* v = std::getenv("VOLKIT_TRACE");
    if (!v) return 0;
    return std::atoi(v);
}

const int g_loadLevel = levelFromEnvironment();

void emit(const char* fmt, va_list ap) {
    std::vfprintf(stdout, fmt, ap);
    // Lines must not sit in a buffer when the caller crashes or reads them back.
    std::fflush(stdout);
}

}  // namespace

bool g_TraceOn = g_loadLevel >= 1;
bool g_LockTraceOn = g_loadLevel >= 2;

void trace(const char* fmt, ...) {
    if (!g_TraceOn) return;
    va_list ap;
    va_start(ap, fmt);
    emit(fmt, ap);
    va_end(ap);
}

void traceLock(const char* fmt, ...) {
    if (!g_LockTraceOn) return;
    va_list ap;
    va_start(ap, fmt);
    emit(fmt, ap);
    va_end(ap);
}

void traceAlways(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    emit(fmt, ap);
    va_end(ap);
}

}  // namespace volkit
