// The segmenter mode of the tokenizer on ICU: word break iterator, NFKC with case folding, and
// diacritics removed in the alphabets whose marks are accents.
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ubrk.h>
#include <unicode/uscript.h>
#include <unicode/utext.h>

#include <atomic>
#include <climits>
#include <memory>
#include <mutex>
#include <new>

#include "parallel/polled_runs.hpp"
#include "text/tokenizer.hpp"

namespace velkarin {
namespace {

struct SegmenterSetup {
    std::unique_ptr<icu::BreakIterator> prototype;
    const icu::Normalizer2* fold = nullptr;       // NFKC with case folding
    const icu::Normalizer2* decompose = nullptr;  // NFD
    const icu::Normalizer2* compose = nullptr;    // NFC
};

constinit std::atomic<const SegmenterSetup*> ready_setup{nullptr};
constinit std::mutex setup_mutex;

[[noreturn]] void fail(const char* step, UErrorCode status) {
    if (status == U_MEMORY_ALLOCATION_ERROR) throw std::bad_alloc();
    throw SegmenterUnavailable(std::string("the word segmenter could not be set up (") + step + ": " +
                               u_errorName(status) + ")");
}

// Built under the mutex by the first caller; the others wait and then share it. A failure leaves
// nothing behind, so the next call tries again and raises again if the cause persists.
const SegmenterSetup& setup() {
    if (const SegmenterSetup* ready = ready_setup.load(std::memory_order_acquire)) return *ready;
    std::lock_guard<std::mutex> lock(setup_mutex);
    if (const SegmenterSetup* ready = ready_setup.load(std::memory_order_acquire)) return *ready;
    auto built = std::make_unique<SegmenterSetup>();
    UErrorCode status = U_ZERO_ERROR;
    built->prototype.reset(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !built->prototype) fail("word break iterator", status);
    built->fold = icu::Normalizer2::getNFKCCasefoldInstance(status);
    if (U_FAILURE(status)) fail("NFKC case folding", status);
    built->decompose = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) fail("NFD", status);
    built->compose = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) fail("NFC", status);
    // Kept until the process ends.
    const SegmenterSetup* published = built.release();
    ready_setup.store(published, std::memory_order_release);
    return *published;
}

// Iterators are not shareable between threads; each thread keeps its own clone, lent to one call
// at a time. A signal handler run at an interruption point of a long text may segment a text of
// its own on the same thread: it finds the slot empty and uses a clone of its own, instead of
// pointing the call's iterator elsewhere under it.
class LentIterator {
public:
    explicit LentIterator(const SegmenterSetup& shared) : iterator_(std::move(slot())) {
        if (!iterator_) iterator_.reset(shared.prototype->clone());
        if (!iterator_) throw std::bad_alloc();
    }
    LentIterator(const LentIterator&) = delete;
    LentIterator& operator=(const LentIterator&) = delete;
    ~LentIterator() {
        if (!slot()) slot() = std::move(iterator_);
    }
    icu::BreakIterator& get() noexcept { return *iterator_; }

private:
    static std::unique_ptr<icu::BreakIterator>& slot() noexcept {
        thread_local std::unique_ptr<icu::BreakIterator> kept;
        return kept;
    }
    std::unique_ptr<icu::BreakIterator> iterator_;
};

bool is_word_status(int32_t status) noexcept { return status >= UBRK_WORD_NONE_LIMIT && status < UBRK_WORD_IDEO_LIMIT; }

// Accents are marks in Latin, Greek and Cyrillic; in other scripts (Devanagari, Thai...) marks are
// vowel signs and part of the spelling.
bool strips_marks(const icu::UnicodeString& word) {
    for (int32_t i = 0; i < word.length();) {
        const UChar32 c = word.char32At(i);
        i += U16_LENGTH(c);
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(c, &status);
        if (U_FAILURE(status) || script == USCRIPT_COMMON || script == USCRIPT_INHERITED) continue;
        return script == USCRIPT_LATIN || script == USCRIPT_GREEK || script == USCRIPT_CYRILLIC;
    }
    return false;
}

icu::UnicodeString without_marks(const SegmenterSetup& shared, const icu::UnicodeString& word) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString decomposed = shared.decompose->normalize(word, status);
    if (U_FAILURE(status)) fail("NFD", status);
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        i += U16_LENGTH(c);
        if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
    }
    icu::UnicodeString composed = shared.compose->normalize(kept, status);
    if (U_FAILURE(status)) fail("NFC", status);
    return composed;
}

std::string normalised_word(const SegmenterSetup& shared, std::string_view segment) {
    const icu::UnicodeString raw =
        icu::UnicodeString::fromUTF8(icu::StringPiece(segment.data(), static_cast<int32_t>(segment.size())));
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString folded = shared.fold->normalize(raw, status);
    if (U_FAILURE(status)) fail("NFKC case folding", status);
    if (strips_marks(folded)) folded = without_marks(shared, folded);
    std::string out;
    folded.toUTF8String(out);
    return out;
}

// ICU positions are 32-bit; longer texts are cut, at a blank where one is near, into runs that it
// can address.
constexpr size_t kMaxRun = size_t{1} << 30;

size_t run_end(std::string_view text, size_t start) {
    if (text.size() - start <= kMaxRun) return text.size();
    size_t end = start + kMaxRun;
    for (size_t i = end; i > start + kMaxRun / 2; --i) {
        if (text[i - 1] == ' ') return i;
    }
    while (end > start && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) --end;  // code point boundary
    return end;
}

void segment_run(const SegmenterSetup& shared, icu::BreakIterator& iterator, std::string_view run,
                   std::vector<std::string>& words) {
    UErrorCode status = U_ZERO_ERROR;
    UText* text = utext_openUTF8(nullptr, run.data(), static_cast<int64_t>(run.size()), &status);
    if (U_FAILURE(status)) fail("text", status);
    // The iterator keeps no pointer into a closed text, on every way out (an interruption point or
    // a failed allocation leaves early).
    struct Closer {
        icu::BreakIterator& iterator;
        UText* text;
        ~Closer() {
            UErrorCode empty_status = U_ZERO_ERROR;
            UText* empty = utext_openUTF8(nullptr, "", 0, &empty_status);
            iterator.setText(empty, empty_status);
            utext_close(empty);
            utext_close(text);
        }
    } closer{iterator, text};
    iterator.setText(text, status);
    if (U_FAILURE(status)) fail("text", status);
    // A long text (a query of a million words) passes an interruption point every run of bytes.
    parallel::PolledSteps steps;
    int32_t start = iterator.first();
    for (int32_t end = iterator.next(); end != icu::BreakIterator::DONE; start = end, end = iterator.next()) {
        steps.add(static_cast<uint64_t>(end - start));
        if (!is_word_status(iterator.getRuleStatus())) continue;
        std::string word = normalised_word(shared, run.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
        if (word.empty()) continue;
        if (words.empty()) words.reserve(4);
        words.push_back(std::move(word));
    }
}

}  // namespace

void prepare_segmenter() { setup(); }

std::vector<std::string> segmented_words(std::string_view text) {
    const SegmenterSetup& shared = setup();
    LentIterator iterator(shared);
    std::vector<std::string> words;
    for (size_t start = 0; start < text.size();) {
        const size_t end = run_end(text, start);
        segment_run(shared, iterator.get(), text.substr(start, end - start), words);
        start = end;
    }
    return words;
}

}  // namespace velkarin
