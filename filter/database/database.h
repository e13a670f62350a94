// database.h: the steps of reading a database file that the exported stream routines share.
#pragma once

#include "../interface/proc_block.h"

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
