// The module function `cosine_similarity_matrix`: dot products of two lists of embeddings.
#include "batch/cosine_similarity_matrix.hpp"

#include <vector>

#include "binding/dense_vector.hpp"
#include "dense/dot_product_matrix.hpp"

namespace velkarin {
namespace {

// The parser in cosine_similarity_matrix and the generated documentation both read this one spec,
// so the parameter names a and b are defined in one place.
constexpr py::ArgSpec kCosineSimilarityMatrix{"cosine_similarity_matrix", nullptr, {"a", "b"}, 2};

py::Ref cosine_similarity_matrix(PyObject*, const py::CallArgs& call) {
    const py::Args args = call.parse(kCosineSimilarityMatrix);
    const DenseRows a = extract_dense_vector_list(args.get("a"), "a");
    const DenseRows b = extract_dense_vector_list(args.get("b"), "b");
    // One flat row-major vector: for 2 query rows and 3 corpus rows it holds 6 scores, the score
    // of a[i] with b[j] at i*3+j.
    const std::vector<float> scores = dot_product_matrix(a, b);
    py::Ref flat = py::float_list(scores);
    // The row counts go back with the flat list so the caller can reshape it to (nq, nc).
    py::Ref nq = py::to_python(static_cast<uint64_t>(a.size()));
    py::Ref nc = py::to_python(static_cast<uint64_t>(b.size()));
    // PyTuple_Pack takes its own references to the three objects, so the local Refs may drop
    // theirs on return.
    return py::checked(PyTuple_Pack(3, flat.get(), nq.get(), nc.get()));
}

}  // namespace

void register_cosine_similarity_matrix(PyObject* module) {
    // A function-local static, so the record is built only once even if registration runs again.
    static py::FunctionRecord record = py::function_record<&cosine_similarity_matrix>(
        "cosine_similarity_matrix", py::documentation(kCosineSimilarityMatrix,
        "Compute dot product (cosine sim on unit vectors) between two embedding matrices.\n"
        "\n"
        "Parameters\n"
        "----------\n"
        "a : list[list[float]]\n"
        "    Query embeddings, shape (nq, dim)\n"
        "b : list[list[float]]\n"
        "    Corpus embeddings, shape (nc, dim)\n"
        "\n"
        "Returns\n"
        "-------\n"
        "(flat_scores: list[float], nq: int, nc: int)\n"
        "    Row-major matrix of shape (nq, nc)"));
    py::add_function(module, record);
}

}  // namespace velkarin
