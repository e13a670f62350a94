// record_pager.h: random access to the records of a file by number, for the table printer and
// the viewer, built on the filter's saved reading positions.
//
// The pager remembers where every record it has met starts (a SaveData from VwStreamTell and
// VwGetData after the record before it), so any page already seen - whatever the window's
// height when it was seen - is read back record by record with VwStreamReadRecord at those
// offsets, never by reading again from the start. Records not met yet are found by returning
// to the furthest position known (VwSetData, VwStreamSeek) and reading on with VwStreamRead,
// remembering each new position on the way.
#pragma once

#include "host/record_source.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace fcdb {

class RecordPager {
public:
    // name: the file as messages name it.
    RecordPager(RecordSource &source, std::string name);

    // Records first .. first+count-1 (counting from 0), fewer when the data ends before.
    std::vector<RawRecord> read(std::size_t first, std::size_t count);
    // The number of records, reading on to the end once when it is not known yet.
    std::size_t countAll();

    // Set once the end of the data has been met.
    std::optional<std::size_t> total() const;
    // Records whose start is known (all records met so far).
    std::size_t known() const { return starts_.size(); }

private:
    // Reads the first record not met yet; keep receives it when given. false at the end.
    bool discover(RawRecord *keep);

    RecordSource &source_;
    std::string name_;
    std::vector<Position> starts_; // starts_[i]: where record i is read from
    Position frontier_;            // where the first record not met yet would be read from
    bool atFrontier_ = true;       // the source's next() would deliver that record
    bool ended_ = false;
};

} // namespace fcdb
