// score.h: how a recovery outcome is scored against the undamaged file's export.
//   recall: of the live records whose own blocks survive whole (where they lay, or moved by bytes
//           put in or taken out before them), the share delivered exactly equal to their export
//           (as any status);
//   precision errors, each counted once per row:
//     - a row given as intact or partial that is not a record of the file (its values differ
//       from the record its values and first block name, a partial row's empty values aside);
//     - a row glued from two records (its values, or they and the first block the report
//       gives it, name more than one);
//     - a deleted record given as anything but found.
//   Rows of a second database appended to the file name no record of the first: they are wrong.
#pragma once

#include "corpus.h"
#include "damage.h"
#include "run.h"

#include <string>
#include <vector>

namespace fcrecbench {

struct Tally {
    long files = 0;
    long untouched = 0, delivered = 0; // recall
    long intact = 0, found = 0, partial = 0;
    long notRecords = 0, glued = 0, deletedNotFound = 0; // precision
    // Worth knowing, no target: found rows equal to no record, records delivered twice, reports
    // whose rows do not match the rows, recoveries that threw.
    long foundWrong = 0, duplicates = 0, reportMismatch = 0, failures = 0;
    long gluedFound = 0; // of the glued rows, those given as found
    long nothing = 0;    // files that gave no row while a record's blocks survived whole

    long precisionErrors() const { return notRecords + glued + deletedNotFound; }
    // Rows given as intact or partial that equal no record, and rows given as found that do not.
    long wrongRows() const { return notRecords + glued - gluedFound; }
    long foundNoRecord() const { return foundWrong + gluedFound; }
    void add(const Tally &o);
};

// What the undamaged file exports: its live records in order, and its deleted ones.
struct Expected {
    std::vector<Values> live, deleted;
};

// Adds one damaged file's figures to tally; returns false when it has a precision error or
// misses an untouched record (a file worth keeping for a closer look).
// With findings set, each precision error and each untouched record missed adds a line saying
// what was wrong with it.
bool Score(const Sample &sample, const Expected &expected, const Damaged &damaged, const Outcome &outcome, Tally &tally,
           std::vector<std::string> *findings = nullptr);

} // namespace fcrecbench
