// stream.cpp: the exported stream routines that read the file. Each stores the stream handle
// the host gives it before anything touches the input (the handle may change between calls),
// then hands over to the database reader that does the work.
#include "../database/database.h"

extern "C" FCFILTER_API int16_t VwStreamOpen(StreamHandle *stream, int32_t, int32_t, void *info, ProcBlock *proc) {
    proc->reader.stream = stream;
    return OpenDatabase(info, proc);
}

extern "C" FCFILTER_API int16_t VwStreamSection(StreamHandle *stream, ProcBlock *proc) {
    proc->reader.stream = stream;
    return DescribeFields(proc);
}

extern "C" FCFILTER_API int16_t VwStreamRead(StreamHandle *stream, ProcBlock *proc) {
    proc->reader.stream = stream;
    return ReadRecords(proc);
}

extern "C" FCFILTER_API int16_t VwStreamReadRecord(StreamHandle *stream, int32_t position, ProcBlock *proc) {
    proc->reader.stream = stream;
    return ReadRecordAt(position, proc);
}
