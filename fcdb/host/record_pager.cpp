// record_pager.cpp: reading records by number from remembered positions.
#include "host/record_pager.h"

#include "core/error.h"

#include <utility>

namespace fcdb {

// Serves pages of records by number while reading the source forward only as far as needed.
// discover() extends starts_ by one record at the frontier, and read() fetches known records by
// their offsets. Both share the source's single reading position, so atFrontier_ tells discover()
// when it must seek back first. The source must be ready to report its start here.
RecordPager::RecordPager(RecordSource &source, std::string name)
    : source_(source), name_(std::move(name)), frontier_(source.start()) {}

std::optional<std::size_t> RecordPager::total() const {
    if (!ended_) return std::nullopt;
    return starts_.size();
}

bool RecordPager::discover(RawRecord *keep) {
    if (ended_) return false;
    if (!atFrontier_) {
        if (!source_.seek(frontier_)) {
            ended_ = true;
            return false;
        }
        atFrontier_ = true;
    }
    RawRecord record;
    if (!source_.next(record)) {
        ended_ = true;
        return false;
    }
    starts_.push_back(frontier_);
    if (source_.atEnd())
        ended_ = true; // returning to tell() would deliver this record again
    else
        frontier_ = source_.tell();
    if (keep) *keep = std::move(record);
    return true;
}

std::vector<RawRecord> RecordPager::read(std::size_t first, std::size_t count) {
    std::vector<RawRecord> out;
    // Records before the page that were never met are passed over once, from the furthest point.
    while (starts_.size() < first)
        if (!discover(nullptr)) return out;
    // Past the known records i equals starts_.size(), so discover() delivers exactly record i.
    // With 10 known, read(8, 4) rereads 8 and 9, then seeks once and discovers 10 and 11.
    for (std::size_t i = first; i < first + count; ++i) {
        RawRecord record;
        if (i < starts_.size()) {
            if (!source_.readRecordAt(starts_[i].offset(), record))
                throw FileError(FileSide::Input, FileFault::Damaged, name_,
                                "cannot read record " + std::to_string(i + 1) + " again at offset " +
                                    std::to_string(starts_[i].offset()));
            atFrontier_ = false;
        } else if (!discover(&record)) {
            break;
        }
        out.push_back(std::move(record));
    }
    return out;
}

std::size_t RecordPager::countAll() {
    while (discover(nullptr)) {}
    return starts_.size();
}

} // namespace fcdb
