/*
 * Keeps the live count of each kind of resource and a running number of acquisitions, all behind
 * one mutex. Acquire advances that number, consults both kinds of fault and only then raises the
 * live count, which Release lowers again. FailNth and ResetCount work on the same running number.
 */
#include "system/ledger.h"

namespace sys {

const char* ResourceName(Resource kind) {
    static const char* const names[] = {"Memory", "Pool",    "Port",      "Request",  "Device",
                                        "BitMap", "Library", "GLContext", "GLBinding"};
    // Catches a missing name, but not names out of enum order.
    static_assert(sizeof(names) / sizeof(names[0]) == size_t(Resource::Count));
    return names[int(kind)];
}

bool Ledger::Acquire(Resource kind) {
    std::lock_guard lock(mutex_);
    // Refused attempts are numbered too.
    ++count_;
    if (count_ == failAt_) {
        failAt_ = 0;
        return false;
    }
    if (failEvery_[int(kind)]) return false;
    ++live_[int(kind)];
    return true;
}

void Ledger::Release(Resource kind) {
    std::lock_guard lock(mutex_);
    --live_[int(kind)];
}

int64_t Ledger::live(Resource kind) const {
    std::lock_guard lock(mutex_);
    return live_[int(kind)];
}

bool Ledger::empty() const {
    std::lock_guard lock(mutex_);
    for (int64_t n : live_)
        if (n != 0) return false;
    return true;
}

std::string Ledger::summary() const {
    std::lock_guard lock(mutex_);
    std::string text;
    for (int k = 0; k < int(Resource::Count); ++k) {
        if (live_[k] == 0) continue;
        if (!text.empty()) text += ", ";
        text += ResourceName(Resource(k));
        text += ' ';
        text += std::to_string(live_[k]);
    }
    return text.empty() ? "empty" : text;
}

uint64_t Ledger::acquisitions() const {
    std::lock_guard lock(mutex_);
    return count_;
}

void Ledger::ResetCount() {
    std::lock_guard lock(mutex_);
    // A pending fault keeps its distance: with count_ 5 and failAt_ 8 it becomes 3, still the
    // third acquisition from now.
    failAt_ = failAt_ > count_ ? failAt_ - count_ : 0;
    count_ = 0;
}

void Ledger::FailNth(uint64_t n) {
    std::lock_guard lock(mutex_);
    failAt_ = n == 0 ? 0 : count_ + n;
}

void Ledger::FailEvery(Resource kind) {
    std::lock_guard lock(mutex_);
    failEvery_[int(kind)] = true;
}

void Ledger::ClearFaults() {
    std::lock_guard lock(mutex_);
    failAt_ = 0;
    failEvery_.fill(false);
}

}  // namespace sys
