// The attribute sort: every result's key values are resolved once, then ordered by a stable
// insertion sort (up to 20 results) or a stable merge sort.
#include "filters/metadata_sort.hpp"

#include <unicode/ustring.h>

#include <optional>

#include "text/utf8.hpp"

namespace velkarin {
namespace {

// A key's resolved value, where tag says whether number, flag or text holds it; strings are stored
// already lowercased by lowercase_full.
struct SortValue {
    enum class Tag : uint8_t { Absent, Number, Text, Bool, Other };  // Absent: missing or null
    Tag tag = Tag::Absent;
    double number = 0.0;
    bool flag = false;
    std::string text;
};

// A missing path and null both yield Absent. All numeric kinds become doubles, so 2 and 2.0 tie.
// Arrays and objects become Other, which never decides an order.
SortValue resolve(json::Value document, const std::string& path) {
    SortValue out;
    const std::optional<json::Value> found = json::metadata_path_lookup(document, path);
    if (!found) return out;
    const json::Value v = *found;
    switch (v.kind()) {
        case json::Kind::Null: break;
        case json::Kind::Bool:
            out.tag = SortValue::Tag::Bool;
            out.flag = v.as_bool();
            break;
        case json::Kind::Unsigned:
        case json::Kind::Signed:
        case json::Kind::Float:
            out.tag = SortValue::Tag::Number;
            out.number = v.as_f64();
            break;
        case json::Kind::String:
            out.tag = SortValue::Tag::Text;
            out.text = lowercase_full(v.as_string());
            break;
        case json::Kind::Array:
        case json::Kind::Object: out.tag = SortValue::Tag::Other; break;
    }
    return out;
}

// -1: a first, 1: b first, 0: this key does not decide.
int compare_under_key(const SortValue& a, const SortValue& b, bool reverse) {
    using Tag = SortValue::Tag;
    const bool a_value = a.tag != Tag::Absent;
    const bool b_value = b.tag != Tag::Absent;
    // A value of any kind comes before an absent one, and reverse does not flip this: with reverse
    // set, the values 3, absent, 1 sort as 3, 1, absent.
    if (a_value != b_value) return a_value ? -1 : 1;
    // Different kinds, such as a number against a string, do not decide under this key, so a later
    // key or the input order settles them.
    if (!a_value || a.tag != b.tag) return 0;
    int order = 0;
    switch (a.tag) {
        case Tag::Number: order = a.number < b.number ? -1 : (b.number < a.number ? 1 : 0); break;
        // Byte-wise order of the lowercased UTF-8 texts.
        case Tag::Text: order = a.text < b.text ? -1 : (b.text < a.text ? 1 : 0); break;
        // false sorts before true.
        case Tag::Bool: order = a.flag == b.flag ? 0 : (a.flag ? 1 : -1); break;
        case Tag::Absent:
        case Tag::Other: return 0;
    }
    return reverse ? -order : order;
}

// Our own stable sorts: they only ever ask `less(later, earlier)` and move an entry past another
// only when it says true, so they finish with every entry once even for an inconsistent `less`.
template <class Less>
void insertion_sort(std::span<size_t> items, Less less) {
    for (size_t i = 1; i < items.size(); ++i) {
        const size_t moving = items[i];
        size_t j = i;
        // Stops at the first earlier entry that is not greater, so an equal entry is never passed
        // and the sort stays stable.
        while (j > 0 && less(moving, items[j - 1])) {
            items[j] = items[j - 1];
            --j;
        }
        items[j] = moving;
    }
}

// Sorts each half in place, merges both into scratch, then copies the result back; scratch must be
// at least as long as items, and each half gets the matching half of scratch.
template <class Less>
void merge_sort(std::span<size_t> items, std::span<size_t> scratch, Less less) {
    if (items.size() <= 1) return;
    const size_t half = items.size() / 2;
    merge_sort(items.first(half), scratch.first(half), less);
    merge_sort(items.subspan(half), scratch.subspan(half), less);
    size_t left = 0;
    size_t right = half;
    size_t out = 0;
    while (left < half && right < items.size()) {
        // Equal entries come from the left first: stability.
        scratch[out++] = less(items[right], items[left]) ? items[right++] : items[left++];
    }
    while (left < half) scratch[out++] = items[left++];
    while (right < items.size()) scratch[out++] = items[right++];
    std::copy(scratch.begin(), scratch.begin() + static_cast<ptrdiff_t>(out), items.begin());
}

// Up to this many results use insertion sort; more use merge sort with a scratch buffer of n
// entries.
constexpr size_t kInsertionSortLimit = 20;

}  // namespace

// ASCII text maps only A to Z, byte by byte. Other text goes from UTF-8 to UTF-16, through ICU's
// full lowercase mapping and back to UTF-8, with invalid sequences replaced by U+FFFD.
std::string lowercase_full(std::string_view text) {
    std::string out;
    if (is_ascii_text(text)) {
        out.reserve(text.size());
        for (char c : text) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c;
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t units = 0;
    // Input is cut to at most INT32_MAX / 4 bytes, which keeps ICU's int32_t counts in range, also
    // after the tripling below: units never exceeds the byte count, so units * 3 + 1 fits.
    const auto size = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX / 4));
    // With a null buffer this call only measures: it sets units to the needed UTF-16 length, and
    // the overflow status it reports is cleared next.
    u_strFromUTF8WithSub(nullptr, 0, &units, text.data(), size, 0xFFFD, nullptr, &status);
    status = U_ZERO_ERROR;
    std::u16string utf16(static_cast<size_t>(units), u'\0');
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(utf16.data()), units, &units, text.data(), size, 0xFFFD, nullptr,
                         &status);
    // A lowercase mapping is at most three code units per unit.
    std::u16string lowered(utf16.size() * 3 + 1, u'\0');
    status = U_ZERO_ERROR;
    const int32_t lowered_units = u_strToLower(reinterpret_cast<UChar*>(lowered.data()),
                                               static_cast<int32_t>(lowered.size()),
                                               reinterpret_cast<const UChar*>(utf16.data()), units, "", &status);
    // If lowering fails, the original bytes are returned unchanged.
    if (U_FAILURE(status)) return std::string(text);
    int32_t bytes = 0;
    status = U_ZERO_ERROR;
    // Measures the UTF-8 length first, in the same way as the conversion to UTF-16.
    u_strToUTF8WithSub(nullptr, 0, &bytes, reinterpret_cast<const UChar*>(lowered.data()), lowered_units, 0xFFFD,
                       nullptr, &status);
    out.resize(static_cast<size_t>(bytes));
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), bytes, &bytes, reinterpret_cast<const UChar*>(lowered.data()), lowered_units,
                       0xFFFD, nullptr, &status);
    return out;
}

// Returns positions into documents, not the metadata indices that documents holds. For example,
// with documents {7, 2} and document 2 having the smaller key, the result is {1, 0}.
std::vector<size_t> metadata_sort_order(const DocumentMetadata& metadata, std::span<const uint64_t> documents,
                                        std::span<const SortKey> keys) {
    const size_t n = documents.size();
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = i;
    // Fewer than two results, or no keys, keep the identity order.
    if (n < 2 || keys.empty()) return order;
    // Every result's values under every key, resolved once: the comparisons then read only these.
    std::vector<SortValue> values(n * keys.size());
    for (size_t i = 0; i < n; ++i) {
        const json::Value document = metadata.document(documents[i]);
        for (size_t k = 0; k < keys.size(); ++k) values[i * keys.size() + k] = resolve(document, keys[k].attribute_path);
    }
    // Keys are tried in order and the first one that decides wins; a full tie returns false, so
    // both stable sorts keep the input order.
    const auto less = [&](size_t a, size_t b) {
        for (size_t k = 0; k < keys.size(); ++k) {
            const int decided = compare_under_key(values[a * keys.size() + k], values[b * keys.size() + k], keys[k].reverse);
            if (decided != 0) return decided < 0;
        }
        return false;
    };
    if (n <= kInsertionSortLimit) {
        insertion_sort(std::span<size_t>(order), less);
    } else {
        std::vector<size_t> scratch(n);
        merge_sort(std::span<size_t>(order), std::span<size_t>(scratch), less);
    }
    return order;
}

}  // namespace velkarin
