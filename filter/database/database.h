// database.h: reading a database file. The exported stream routines (interface/stream.cpp)
// store the host's stream handle and call the readers here; the steps below they share.
#pragma once

#include "../interface/proc_block.h"

// VwStreamOpen: fills info (when not null) and opens the file; FC_OPEN_OK, FC_OPEN_NOT_DATABASE
// or FC_OPEN_EMPTY.
int16_t OpenDatabase(void *info, ProcBlock *proc);
// VwStreamSection: announces the section and describes every field; 0.
int16_t DescribeFields(ProcBlock *proc);
// VwStreamRead: delivers records, a break after each, until the host's break answers stop; 0.
int16_t ReadRecords(ProcBlock *proc);
// VwStreamReadRecord: delivers the record at position; what the break routine answered.
int16_t ReadRecordAt(int32_t position, ProcBlock *proc);

// Checks the block structure after the header is read; 0, or FC_OPEN_NOT_DATABASE /
// FC_OPEN_EMPTY. Leaves the form, column-spec and first-record block numbers in proc.
int16_t CheckStructure(ProcBlock *proc);

// Width pass: from the column-spec object when there is one, else by measuring the first
// record (which in the old variant also counts the fields).
void ScanColumnSpec(ProcBlock *proc);
void EstimateWidths(ProcBlock *proc);

enum { kRecordFound = 0, kNoRecord = -1 };

// Positions the data stream at the first item of the record at or after savedPos;
// kRecordFound, or kNoRecord when there is none.
int16_t LocateRecord(ProcBlock *proc);

// Delivers one record item as cleaned text through SO_TEXT and SO_TEXT_MORE.
int16_t PutFieldText(ProcBlock *proc);
