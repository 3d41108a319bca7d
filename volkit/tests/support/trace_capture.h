// Runs f with the library's main trace switched on and returns what it
// printed.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "transport/trace.h"

namespace volkit::test {

template <class F>
std::string traced(F&& f) {
    g_TraceOn = true;
    testing::internal::CaptureStdout();
    f();
    std::string out = testing::internal::GetCapturedStdout();
    g_TraceOn = false;
    return out;
}

}  // namespace volkit::test
