// info.cpp: the filter's answers to the host's information queries. All values are fixed; the
// build date and time come from the compiler, which honours SOURCE_DATE_EPOCH for
// reproducible builds.
#include <string.h>

#include "proc_block.h"

static void PutWord16(void *buffer, uint16_t value) { memcpy(buffer, &value, sizeof value); }

static void PutWord32(void *buffer, uint32_t value) { memcpy(buffer, &value, sizeof value); }

// Reported for the filter's state area whatever the ProcBlock's real layout and size, which
// have grown beyond it: hosts take it as a fixed value.
enum { kStateFixed = 1856 };

extern "C" FCFILTER_API int32_t VwGetInfo(void *buffer, int16_t code) {
    // "Mmm dd yyyy" with a space before a one-digit day, and "hh:mm:ss": the compiler's own forms.
    static const char kBuildDate[12] = __DATE__;
    static const char kBuildTime[9] = __TIME__;
    switch (code) {
    case FC_INFO_1: PutWord16(buffer, 8); return 1;
    case FC_INFO_STATE_FIXED: PutWord16(buffer, kStateFixed); return 1;
    case FC_INFO_3: PutWord16(buffer, 0); return 1;
    case FC_INFO_4: PutWord16(buffer, 400); return 1;
    case FC_INFO_5: PutWord16(buffer, 440); return 1;
    case FC_INFO_FORMAT_COUNT: PutWord16(buffer, 1); return 1;
    case FC_INFO_FORMAT_IDS: PutWord16(buffer, FCFILTER_FORMAT_ID); return 1;
    case FC_INFO_BUILD_DATE: memcpy(buffer, kBuildDate, sizeof kBuildDate); return 1;
    case FC_INFO_BUILD_TIME: memcpy(buffer, kBuildTime, sizeof kBuildTime); return 1;
    case FC_INFO_10: PutWord16(buffer, 0); return 1;
    case FC_INFO_11: PutWord16(buffer, 0); return 1;
    case FC_INFO_MARKER: PutWord32(buffer, FCFILTER_MARKER); return 1;
    case FC_INFO_13: PutWord32(buffer, 0); return 1;
    default: return 0;
    }
}
