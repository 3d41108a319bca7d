/*
 * Keeps one LoopDevice per drive the enclosure shows, in loops_ under mu_. Dropping an entry
 * destroys its LoopDevice, which detaches it.
 */
#include "loops.h"

#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

namespace emu {

void Loops::attachAll() {
    // Up to ten passes 200 ms apart, about two seconds of waiting in all, before drives still
    // missing are left to later reconcile calls.
    for (int attempt = 0; attempt < 10; ++attempt) {
        reconcile();
        if (complete()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

bool Loops::reconcile() {
    std::lock_guard lock(mu_);
    bool changed = false;
    std::set<std::string> present;
    for (const auto& d : e_.drives()) present.insert(d.name);
    // Drives no longer presented lose their loop device first; erase_if's count tells whether any
    // went.
    changed |= std::erase_if(loops_, [&](const auto& l) { return !present.count(l.first); }) > 0;
    for (const std::string& name : present) {
        if (loops_.count(name)) continue;
        auto l = std::make_unique<LoopDevice>(mount_ + "/" + name);
        // A drive that could not be attached is left out of loops_, so the next reconcile tries it
        // again and complete() stays false until then.
        if (l->device().empty()) {
            std::fprintf(stderr, "volkit-emu: no loop device for %s: %s\n", name.c_str(),
                         l->error().c_str());
            continue;
        }
        loops_[name] = std::move(l);
        changed = true;
    }
    return changed;
}

void Loops::clear() {
    std::lock_guard lock(mu_);
    loops_.clear();
}

bool Loops::complete() const {
    std::lock_guard lock(mu_);
    for (const auto& d : e_.drives())
        if (!loops_.count(d.name)) return false;
    return true;
}

std::string Loops::deviceOf(const std::string& name) const {
    std::lock_guard lock(mu_);
    auto it = loops_.find(name);
    return it == loops_.end() ? "" : it->second->device();
}

}  // namespace emu
