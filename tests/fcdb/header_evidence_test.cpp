// header_evidence_test.cpp: the rules that weigh the header's words against the blocks, each at
// its edge.
#include "recover/header_evidence.h"

#include <gtest/gtest.h>

#include <vector>

using namespace fcdb::recovery;

namespace {

// A form's data: one item of `text` bytes (head: an unused byte and the length), then zeros up
// to `size`, then `tail` overwritten with 0xA5 from `tailFrom` on.
std::vector<unsigned char> formData(std::size_t text, std::size_t size, std::size_t tailFrom) {
    std::vector<unsigned char> d(size, 0);
    d[1] = static_cast<unsigned char>(text);
    for (std::size_t i = 2; i < 2 + text; ++i) d[i] = 'n';
    for (std::size_t i = tailFrom; i < size; ++i) d[i] = 0xA5;
    return d;
}

TEST(HeaderEvidence, AFormsTailIsOverwrittenWhereBytesFollowItsEmptyItem) {
    struct Case {
        const char *name;
        std::vector<unsigned char> data;
        bool overwritten;
    };
    const std::vector<Case> cases = {
        {"items, then zeros", formData(20, 120, 120), false},
        {"items, then zeros, then other bytes in the last 8", formData(20, 120, 112), true},
        {"items filling the data", formData(118, 120, 120), false},
        // The empty item's head must lie before the last bytes: what follows is items, not slack.
        {"an item ending 9 bytes short, then other bytes", formData(109, 120, 112), false},
        {"an item ending 10 bytes short, then other bytes", formData(108, 120, 112), true},
        {"fewer bytes than the slack looked at", formData(2, 6, 4), false},
    };
    for (const Case &c : cases) EXPECT_EQ(formTailOverwritten(c.data), c.overwritten) << c.name;
}

} // namespace
