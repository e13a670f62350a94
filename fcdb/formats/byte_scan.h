// byte_scan.h: whether a text holds any of a few bytes, the test each writer makes of a whole
// record before it copies the record's fields straight into the output. Records are tested at
// once, nearly all of them hold none of those bytes, so the test takes sixteen bytes a step
// where the machine has the instructions for it.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fcdb {

// Whether text holds one of the N bytes in chars (N at most 8).
template <std::size_t N>
bool containsAnyOf(std::string_view text, const char (&chars)[N]) {
    static_assert(N >= 1 && N <= 8);
    std::size_t i = 0;
#if defined(__SSE2__)
    __m128i wanted[N];
    for (std::size_t k = 0; k < N; ++k) wanted[k] = _mm_set1_epi8(chars[k]);
    auto hits = [&](const char *at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        __m128i hit = _mm_cmpeq_epi8(v, wanted[0]);
        for (std::size_t k = 1; k < N; ++k) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, wanted[k]));
        return _mm_movemask_epi8(hit) != 0;
    };
    for (; i + 16 <= text.size(); i += 16)
        if (hits(text.data() + i)) return true;
    // The last sixteen bytes, overlapping ones already tested.
    if (i < text.size() && text.size() >= 16) return hits(text.data() + text.size() - 16);
#else
    if (text.size() >= 64) {
        for (char c : chars)
            if (std::memchr(text.data(), c, text.size()) != nullptr) return true;
        return false;
    }
#endif
    for (; i < text.size(); ++i)
        for (char c : chars)
            if (text[i] == c) return true;
    return false;
}

// Whether text holds a byte that a JSON string cannot hold as it is: a control character, a
// quote or a backslash. Bytes of 0x80 and above are UTF-8 and stand in a string as they are.
inline bool needsJsonEscape(std::string_view text) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i control = _mm_set1_epi8(0x1F), quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
    auto hits = [&](const char *at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        // A byte is at most 0x1F, unsigned, when the lesser of it and 0x1F is the byte.
        const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, control), v),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
        return _mm_movemask_epi8(hit) != 0;
    };
    for (; i + 16 <= text.size(); i += 16)
        if (hits(text.data() + i)) return true;
    if (i < text.size() && text.size() >= 16) return hits(text.data() + text.size() - 16);
#endif
    for (; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == '"' || c == '\\') return true;
    }
    return false;
}

} // namespace fcdb
