// writers_impl.h: constructors of the individual format writers, used by makeWriter.
#pragma once

#include "formats/writer.h"

namespace fcdb {

// Each function returns a writer that the caller owns; CSV and TSV take their settings one by one,
// SQLite and SQL the whole options.
std::unique_ptr<RecordWriter> makeCsvWriter(OutputFile &out, char delimiter, bool header, bool bom,
                                            const char *lineEnd);
// The writer keeps a reference to out, which must outlive it.
std::unique_ptr<RecordWriter> makeTsvWriter(OutputFile &out, bool header, bool bom);
// lines is true for Jsonl, false for Json.
std::unique_ptr<RecordWriter> makeJsonWriter(OutputFile &out, bool lines);
std::unique_ptr<RecordWriter> makeSqliteWriter(OutputFile &out, const WriterOptions &options);
std::unique_ptr<RecordWriter> makeSqlWriter(OutputFile &out, const WriterOptions &options);
std::unique_ptr<RecordWriter> makeHtmlWriter(OutputFile &out);

} // namespace fcdb
