// viewer.h: the interactive record viewer of "fcdb show" on a terminal (ncurses): a page of
// the table at a time, moved like less, with a status line at the bottom.
#pragma once

#include "encoding/decoder.h"
#include "host/record_pager.h"
#include "show/table_format.h"

#include <cstddef>
#include <string>

namespace fcdb::show {

struct ViewerSetup {
    std::string title;       // the file's name, on the status line
    std::size_t firstRecord; // the record shown first, counting from 0
    int claimedRecords;      // the header's record count
};

// Runs until the user quits. Standard output must be a terminal; keys are read from standard
// input when it is one, else from /dev/tty. Throws FileError
// when the terminal cannot be used (unknown TERM) or a record cannot be read; the terminal is
// restored before anything is thrown.
void runViewer(RecordPager &pager, TableFormat &table, TextDecoder &decoder, const ViewerSetup &setup);

} // namespace fcdb::show
