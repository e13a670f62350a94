// session_checks.h: fcdb's own reading of a file beside the filter's, for a session the pipeline
// drives: what the file holds that the records delivered do not carry, and strict's refusal of
// it. The plug-in session only drives the filter and keeps what these need.
#pragma once

#include "core/problem.h"
#include "host/session.h"

#include <string>
#include <vector>

namespace fcdb {

// The file's warnings, one per finding, complete once next() has returned false, each with the
// file's name as its path; fcdb prints each as "fcdb: warning: FILE: TEXT", TEXT its words
// (problem()), and --strict makes them errors. In order:
//   the warning given to limitRecords()
//   "the form names 5 fields; 2 are delivered: the first record's empty value ends the field count"
//   "the form names 5 fields; 3 are delivered: the header counts 3 fields"
//   "the header counts 5000 fields; the form names 4"
//   "the header counts 10 records; the chain holds 12 (--all-records reads them all)"
//                                                          (old variant, unless allRecords)
//   countMismatch()                                       ("header says N records, M delivered")
//   "block 17 (bytes 2176-2303) seems damaged: the record starting at block 16 does not read as a
//    whole record past this block (...); the values delivered from there may be corrupted: fcdb
//    recover reads around it"                             (recovery's judgement of either variant)
//   "the input goes on past the 4 MiB a database can hold; the rest was not read" (a longer input)
std::vector<Problem> sessionWarnings(const FilterSession &session);

// What --strict makes of warnings: FileError "FILE: TEXT; TEXT".
[[noreturn]] void refuseWarnings(const FileBytes &file, const std::vector<Problem> &warnings);

} // namespace fcdb
