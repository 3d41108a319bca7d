#include "api.h"

#include <dlfcn.h>

#include <memory>

namespace mervix {

ApiBinding::ApiBinding(std::string library) : library_(std::move(library)) {}

ApiBinding::ApiBinding(const ApiTable& inProcess) : inProcess_(true), table_(inProcess) {}

ApiBinding::~ApiBinding() {
    // The process-wide binding is destroyed at exit; leave the library mapped
    // for any code that still runs then.
}

int ApiBinding::load() {
    std::call_once(once_, [this] {
        if (!inProcess_) {
            handle_ = dlopen(library_.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle_) return;
#define MERVIX_API_BIND(name) \
    table_.name = reinterpret_cast<decltype(table_.name)>(dlsym(handle_, "_" #name "_"));
            MERVIX_API_SLOTS(MERVIX_API_BIND)
#undef MERVIX_API_BIND
        }
        bool complete = true;
#define MERVIX_API_CHECK(name) complete = complete && table_.name != nullptr;
        MERVIX_API_SLOTS(MERVIX_API_CHECK)
#undef MERVIX_API_CHECK
        // Created once: re-creating a lock that another thread may hold would
        // break it.
        if (complete) {
            lock_ = std::make_unique<std::mutex>();
            usable_ = true;
        }
    });
#define MERVIX_API_CHECK(name) \
    if (!table_.name) return -1;
    MERVIX_API_SLOTS(MERVIX_API_CHECK)
#undef MERVIX_API_CHECK
    return lock_ ? 0 : -1;
}

void ApiBinding::unload() {
    if (!lock_) return;
    std::lock_guard guard(*lock_);
    if (!usable_) return;
    usable_ = false;
    table_ = ApiTable{};
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
}

ApiBinding& defaultApi() {
    static ApiBinding binding("libvolkit.so");
    return binding;
}

int LoadApi() { return defaultApi().load(); }

}  // namespace mervix
