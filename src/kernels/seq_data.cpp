// Wide elements of a converted argument.
#include "kernels/seq_data.hpp"

namespace velkarin {
std::vector<uint64_t> seq_data_to_u64(const SeqData& seq) {
    return seq.visit([](auto elements) { return std::vector<uint64_t>(elements.begin(), elements.end()); });
}
}  // namespace velkarin
