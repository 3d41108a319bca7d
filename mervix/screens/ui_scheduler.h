// Delayed work on the UI thread, behind one type so that the pages' paced
// progress runs on a clock tests can replace.
#pragma once

#include <functional>

#include "toolkit/threads.h"

namespace mervix {

// Runs fn on the UI thread after delayMs.
using UiScheduler = std::function<void(int delayMs, std::function<void()> fn)>;

// The program's clock: a delayed task on thread 0.
inline UiScheduler realTimeScheduler() {
    return [](int delayMs, std::function<void()> fn) {
        tk::ThreadRegistry::instance().postDelayed(0, delayMs, std::move(fn));
    };
}

}  // namespace mervix
