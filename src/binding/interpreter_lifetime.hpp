// Lifetimes of the interpreter the module serves, and Python objects kept for one lifetime.
//
// An embedding application may finalize the interpreter and initialize it again in the same process,
// then import the module anew. The objects the library keeps between calls (class objects, the
// exception type, the small integers, the types it reads buffers from) belong to the interpreter
// they were made in: finalizing it frees or empties them, and on 3.10 even the small integers are
// its own. Each new interpreter therefore starts a lifetime, and every such object is made again
// in it.
#pragma once

#include <atomic>
#include <cstdint>

namespace velkarin::py {

namespace lifetime_detail {
// Written at import and read with the lock held, which orders those accesses; atomic for the fork
// handler, which may run on a thread without it.
inline constinit std::atomic<uint64_t> current{0};
}  // namespace lifetime_detail

// The lifetime the module serves: 0 before its first import, then 1, 2, ... for each interpreter
// it is imported into.
inline uint64_t current_lifetime() noexcept { return lifetime_detail::current.load(); }

// Starts the lifetime of an interpreter the module is imported into for the first time; under the
// lock, before anything of the module is made.
inline uint64_t begin_lifetime() noexcept { return lifetime_detail::current.fetch_add(1) + 1; }

// A pointer to a Python object made on first use in each lifetime, and made again while it is null.
// Used under the lock only. The object of an ended lifetime is forgotten, never released: it
// belongs to an interpreter that no longer exists, and its memory may be gone.
template <class T>
class LifetimeCache {
public:
    constexpr LifetimeCache() = default;
    LifetimeCache(const LifetimeCache&) = delete;
    LifetimeCache& operator=(const LifetimeCache&) = delete;

    template <class Make>
    T* get(Make&& make) {
        const uint64_t now = current_lifetime();
        if (made_in_ != now || value_ == nullptr) {
            value_ = make();
            made_in_ = now;
        }
        return value_;
    }

private:
    T* value_ = nullptr;
    uint64_t made_in_ = 0;
};

}  // namespace velkarin::py
