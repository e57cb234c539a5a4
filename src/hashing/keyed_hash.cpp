// Per-thread SipHash keys drawn from the system's random source.
#include "hashing/keyed_hash.hpp"

#include <random>

namespace velkarin {

namespace {

SipKeys draw_keys() {
    std::random_device source;
    auto word = [&source] {
        const uint64_t high = source();
        return (high << 32) | static_cast<uint64_t>(source());
    };
    SipKeys keys;
    keys.k0 = word();
    keys.k1 = word();
    return keys;
}

}  // namespace

SipKeys next_map_sip_keys() {
    thread_local SipKeys keys = draw_keys();
    const SipKeys current = keys;
    ++keys.k0;
    return current;
}

}  // namespace velkarin
