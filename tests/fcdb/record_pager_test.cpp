// record_pager_test.cpp: the pager goes back to pages already seen through the positions it
// remembered (VwStreamReadRecord at each record's offset) and reaches records not seen yet by
// returning to the furthest saved position (VwSetData, VwStreamSeek) and reading on: first
// against a scripted source that counts the calls, then against the filter itself, counting
// the host calls and input reads it makes.
#include "host/record_pager.h"

#include "host/plugin.h"
#include "host/session.h"
#include "generators.h"
#include "open/open.h"

#include <gtest/gtest.h>

#include <map>

namespace fcdb {
namespace {

// count records at offsets 1024, 1152, ...; each record is one text, "record <i>".
class ScriptedSource : public RecordSource {
public:
    explicit ScriptedSource(int count) : count_(count) {}

    Position start() override { return at(0); }
    bool next(RawRecord &out) override {
        ++nexts;
        if (cursor_ >= count_) return false;
        out = {"record " + std::to_string(cursor_++)};
        return true;
    }
    bool atEnd() const override { return cursor_ >= count_; }
    Position tell() override { return at(cursor_); }
    bool seek(const Position &pos) override {
        seeks.push_back(pos.offset());
        cursor_ = pos.recordIndex();
        EXPECT_EQ(pos.offset(), offsetOf(cursor_));
        return true;
    }
    bool readRecordAt(int32_t offset, RawRecord &out) override {
        readsAt.push_back(offset);
        const int i = (offset - 1024) / 128;
        if (i < 0 || i >= count_) return false;
        out = {"record " + std::to_string(i)};
        cursor_ = count_ + 1; // the sequential reading position is lost
        return true;
    }

    void forget() {
        nexts = 0;
        seeks.clear();
        readsAt.clear();
    }
    static int32_t offsetOf(int i) { return 1024 + 128 * i; }

    int nexts = 0;
    std::vector<int32_t> seeks, readsAt;

private:
    static Position at(int i) {
        Position p;
        p.data.savedPos = offsetOf(i);
        p.data.recordIndex = static_cast<int16_t>(i);
        return p;
    }
    int count_;
    int cursor_ = 0;
};

std::vector<std::string> texts(const std::vector<RawRecord> &records) {
    std::vector<std::string> out;
    for (const auto &r : records) out.push_back(r.at(0));
    return out;
}

std::vector<std::string> expectedTexts(int first, int count) {
    std::vector<std::string> out;
    for (int i = first; i < first + count; ++i) out.push_back("record " + std::to_string(i));
    return out;
}

TEST(RecordPager, PagesAlreadySeenAreReadByTheirOffsetsOnly) {
    ScriptedSource source(100);
    RecordPager pager(source, "test");
    for (int page = 0; page < 3; ++page) EXPECT_EQ(texts(pager.read(page * 10, 10)), expectedTexts(page * 10, 10));
    EXPECT_EQ(source.nexts, 30);
    EXPECT_TRUE(source.seeks.empty()); // read in one sweep from the open
    source.forget();

    EXPECT_EQ(texts(pager.read(10, 10)), expectedTexts(10, 10)); // back one page
    EXPECT_EQ(texts(pager.read(5, 10)), expectedTexts(5, 10));   // a page at another height
    EXPECT_EQ(source.nexts, 0);
    EXPECT_TRUE(source.seeks.empty());
    std::vector<int32_t> offsets;
    for (int i = 10; i < 20; ++i) offsets.push_back(ScriptedSource::offsetOf(i));
    for (int i = 5; i < 15; ++i) offsets.push_back(ScriptedSource::offsetOf(i));
    EXPECT_EQ(source.readsAt, offsets);
}

TEST(RecordPager, NewRecordsAreReadOnFromTheFurthestSavedPosition) {
    ScriptedSource source(100);
    RecordPager pager(source, "test");
    pager.read(0, 10);
    pager.read(2, 3); // by offset: the source no longer stands at record 10
    source.forget();

    // A page partly seen: the known part by offset, then one return to record 10 and on.
    EXPECT_EQ(texts(pager.read(8, 5)), expectedTexts(8, 5));
    EXPECT_EQ(source.readsAt, (std::vector<int32_t>{ScriptedSource::offsetOf(8), ScriptedSource::offsetOf(9)}));
    EXPECT_EQ(source.seeks, std::vector<int32_t>{ScriptedSource::offsetOf(10)});
    EXPECT_EQ(source.nexts, 3);
    source.forget();

    // Far ahead: the records between are read once, in order, without going back.
    EXPECT_EQ(texts(pager.read(60, 5)), expectedTexts(60, 5));
    EXPECT_TRUE(source.seeks.empty());
    EXPECT_TRUE(source.readsAt.empty());
    EXPECT_EQ(source.nexts, 65 - 13);
    EXPECT_EQ(pager.known(), 65u);
}

TEST(RecordPager, TheEndOfTheDataIsFoundOnceAndRemembered) {
    ScriptedSource source(25);
    RecordPager pager(source, "test");
    EXPECT_FALSE(pager.total());
    EXPECT_EQ(texts(pager.read(20, 10)), expectedTexts(20, 5));
    ASSERT_TRUE(pager.total());
    EXPECT_EQ(*pager.total(), 25u);
    source.forget();
    EXPECT_TRUE(pager.read(25, 10).empty());
    EXPECT_TRUE(pager.read(400, 1).empty());
    EXPECT_EQ(pager.countAll(), 25u);
    EXPECT_EQ(source.nexts, 0);
}

// Counts the host's calls into the filter and where the filter reads the input.
class CallCounter : public SessionObserver {
public:
    void onHostCall(const char *routine, const std::string &) override { ++calls[routine]; }
    void onRead(int64_t position, uint32_t, uint32_t, int32_t) override { lowestRead = std::min(lowestRead, position); }
    void forget() {
        calls.clear();
        lowestRead = INT64_MAX;
    }
    std::map<std::string, int> calls;
    int64_t lowestRead = INT64_MAX;
};

class PagerOnTheFilter : public testing::TestWithParam<bool> {};

TEST_P(PagerOnTheFilter, PagingBackReadsOnlyThePageFromItsSavedPositions) {
    const bool newVariant = GetParam();
    constexpr int kRecords = 3000, kFields = 3, kPage = 20;
    auto file = FileBytes::fromBytes(fcw::Write(fcw::ManyRecords(newVariant, kRecords, kFields)).bytes);
    auto filter = FilterLibrary::load(FCFILTER_LIBRARY_PATH);
    CallCounter counter;
    FilterSession session(filter, file, &counter);
    openSession(session);
    SessionSource source(session);
    RecordPager pager(source, "test");

    std::vector<std::vector<RawRecord>> pages;
    for (int p = 0; p < 5; ++p) pages.push_back(pager.read(p * kPage, kPage));
    // Where page 2 (index 1) starts in the file: nothing before it is read to show it again.
    counter.forget();
    const auto again = pager.read(kPage, kPage);
    EXPECT_EQ(again, pages[1]);
    EXPECT_EQ(counter.calls["VwStreamRead"], 0);
    EXPECT_EQ(counter.calls["VwStreamReadRecord"], kPage);
    EXPECT_EQ(counter.calls["VwStreamSeek"], 0);
    const int64_t pageStart = counter.lowestRead;
    counter.forget();
    pager.read(0, 1);
    EXPECT_LT(counter.lowestRead, pageStart); // the first record does lie before it
    EXPECT_EQ(again[0].at(0), "r" + std::to_string(kPage + 1) + " f1");

    // A jump beyond what was seen: one return to the furthest position, then reading on.
    counter.forget();
    const auto far = pager.read(2500, kPage);
    ASSERT_EQ(far.size(), static_cast<std::size_t>(kPage));
    EXPECT_EQ(far[0].at(0), "r2501 f1");
    EXPECT_EQ(far.back().at(2), "r2520 f3");
    EXPECT_EQ(counter.calls["VwSetData"], 1);
    EXPECT_EQ(counter.calls["VwStreamSeek"], 1);
    EXPECT_EQ(counter.calls["VwStreamRead"], 2520 - 5 * kPage);
    EXPECT_EQ(counter.calls["VwStreamReadRecord"], 0);

    // The last page, then back to one seen long before.
    EXPECT_EQ(pager.countAll(), static_cast<std::size_t>(kRecords));
    counter.forget();
    EXPECT_EQ(pager.read(3 * kPage, kPage), pages[3]);
    EXPECT_EQ(counter.calls["VwStreamRead"], 0);
}

TEST_P(PagerOnTheFilter, TheLastRecordIsNeverDeliveredTwice) {
    // Read up to the last record exactly, move away, then ask for what follows: an old-variant
    // file's last record reports its own position as the next one, and with a header claiming
    // more records than the file holds the filter would deliver it again from there. A
    // new-variant file's last record reports the end of the file.
    fcw::Database db = fcw::ManyRecords(GetParam(), 30, 2);
    if (!GetParam()) db.recordCount = 40;
    auto file = FileBytes::fromBytes(fcw::Write(db).bytes);
    FilterSession session(FilterLibrary::load(FCFILTER_LIBRARY_PATH), file);
    openSession(session);
    SessionSource source(session);
    RecordPager pager(source, "test");
    ASSERT_EQ(pager.read(0, 30).size(), 30u);
    pager.read(3, 1);
    EXPECT_TRUE(pager.read(30, 10).empty());
    EXPECT_EQ(pager.countAll(), 30u);
    const auto tail = pager.read(25, 10);
    ASSERT_EQ(tail.size(), 5u);
    EXPECT_EQ(tail.back().at(0), "r30 f1");
}

INSTANTIATE_TEST_SUITE_P(Variants, PagerOnTheFilter, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "New" : "Old"; });

} // namespace
} // namespace fcdb
