// The (document text, score) list of a ranked search.
#include "binding/text_score_list.hpp"

#include "binding/convert.hpp"

namespace velkarin::py {

Ref text_score_list(const PackedTexts& corpus, std::span<const DocScore> ranking) {
    Ref list = checked(PyList_New(static_cast<Py_ssize_t>(ranking.size())));
    for (size_t i = 0; i < ranking.size(); ++i) {
        Ref text = to_python(corpus[ranking[i].index]);
        Ref score = to_python(ranking[i].score);
        // PyList_SetItem steals the tuple; a slot left empty by a failure is tolerated when the list goes.
        PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), checked(PyTuple_Pack(2, text.get(), score.get())).release());
    }
    return list;
}

}  // namespace velkarin::py
