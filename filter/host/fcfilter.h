/* fcfilter.h: everything a host needs to load and drive the fcfilter database filter.
 *
 * The filter reads "First Choice (Database)" files through the host's input object and
 * pushes field definitions and records back through the host's SO routines. This header
 * is plain C so that hosts in any language with a C foreign-function interface can use it.
 * Every routine uses the platform's default C calling convention.
 */
#ifndef FCFILTER_H
#define FCFILTER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(FCFILTER_BUILDING) && !defined(_WIN32)
#define FCFILTER_API __attribute__((visibility("default")))
#else
#define FCFILTER_API
#endif

/* Any routine pointer; cast to the real type at the call. */
typedef void (*VwRoutine)(void);

typedef struct ProcBlock ProcBlock;       /* per-file filter state, opaque to the host */
typedef struct StreamHandle StreamHandle; /* binds the host's input object, opaque */
typedef struct InputObject InputObject;

/* The host's input object. Host data may follow these members; only read and seek are called. */
struct InputObject {
    VwRoutine member1; /* never called */
    /* Copies up to size bytes from the current position; stores the count; 0 = success. */
    int32_t (*read)(InputObject *self, void *buffer, uint32_t size, uint32_t *count);
    VwRoutine member3; /* never called */
    /* origin 0 = from the start of the file; 0 = success; must fail where no byte can be read. */
    int32_t (*seek)(InputObject *self, int32_t origin, int32_t offset);
};

/* SO routine ids the filter calls, and the types of those routines. user1 and user2 are the
 * values given to VwSetUser. No other id is ever called. */
enum {
    SO_BREAK = 5,          /* after each record, or when no record is left */
    SO_TEXT = 10,          /* first piece of a field's text (0 to 128 bytes) */
    SO_TEXT_MORE = 11,     /* further pieces of the same field's text (1 to 128 bytes) */
    SO_FIELDS_BEGIN = 13,  /* before the field definitions */
    SO_FIELD_DEF = 15,     /* one FieldDefRecord per field */
    SO_FIELDS_END = 17,    /* after the field definitions */
    SO_SECTION_KIND = 18,  /* called with (2, 0, 0): a database section */
    SO_SECTION_DATES = 99, /* called with (84, 2415020, 1, 0); 2415020 is 31 Dec 1899 as a Julian day */
    SO_FIRST_ID = 1,
    SO_LAST_ID = 107
};

/* Break kinds passed to SO_BREAK. */
enum {
    SO_BREAK_END = 2,   /* no more records; position 0 */
    SO_BREAK_RECORD = 5 /* a record was delivered; position = where the next record is looked for */
};

/* Answer of SO_BREAK that stops VwStreamRead. */
#define SO_BREAK_STOP 1

typedef int16_t (*SoBreak)(int32_t kind, int32_t position, int32_t user1, int32_t user2);
typedef void (*SoText)(const char *text, int32_t length, int32_t more, int32_t user1, int32_t user2);
typedef void (*SoMark)(int32_t user1, int32_t user2);
typedef void (*SoFieldDef)(const void *fieldDefRecord, int32_t user1, int32_t user2);
typedef void (*So18)(int32_t a, int32_t b, int32_t c, int32_t user1, int32_t user2);
typedef void (*So99)(int32_t a, int32_t b, int32_t c, int32_t d, int32_t user1, int32_t user2);

/* Passed to SO_FIELD_DEF; 68 bytes, little-endian words. The record is reused for every field:
 * bytes behind the name's terminating zero may hold the rest of an earlier, longer name. */
typedef struct FieldDefRecord {
    uint32_t size;        /* 68 */
    uint32_t width;       /* display width, 1 to 250 */
    char name[40];        /* up to 39 characters and a zero */
    uint32_t type;        /* 12 */
    uint8_t reserved[12]; /* zero */
    uint32_t flags;       /* 1 */
} FieldDefRecord;

/* Optional record filled by VwStreamOpen, even when the file is refused. */
typedef struct OpenInfo {
    uint32_t hostWord;   /* left untouched */
    uint32_t flags;      /* FCFILTER_OPEN_FLAGS */
    char formatName[24]; /* FCFILTER_FORMAT_NAME and a zero */
} OpenInfo;

#define FCFILTER_OPEN_FLAGS  65792u
#define FCFILTER_FORMAT_NAME "First Choice (Database)"
#define FCFILTER_FORMAT_ID   1214

/* The reading position, as VwGetData hands it out and VwSetData takes it back. */
typedef struct SaveData {
    int32_t savedPos;    /* byte offset of the next record */
    int16_t recordIndex; /* records delivered since the open */
    uint8_t reserved[2];
} SaveData;

/* VwGetInfo codes. */
enum {
    FC_INFO_1 = 1,            /* 16-bit: 8 */
    FC_INFO_STATE_FIXED = 2,  /* 16-bit: 1856, a fixed value; not the size of the filter's state */
    FC_INFO_3 = 3,            /* 16-bit: 0 */
    FC_INFO_4 = 4,            /* 16-bit: 400 */
    FC_INFO_5 = 5,            /* 16-bit: 440 */
    FC_INFO_FORMAT_COUNT = 6, /* 16-bit: 1 */
    FC_INFO_FORMAT_IDS = 7,   /* one 16-bit id per format: 1214 */
    FC_INFO_BUILD_DATE = 8,   /* 12 bytes: "Mmm dd yyyy" and a zero */
    FC_INFO_BUILD_TIME = 9,   /* 9 bytes: "hh:mm:ss" and a zero */
    FC_INFO_10 = 10,          /* 16-bit: 0 */
    FC_INFO_11 = 11,          /* 16-bit: 0 */
    FC_INFO_MARKER = 12,      /* 32-bit: FCFILTER_MARKER */
    FC_INFO_13 = 13           /* 32-bit: 0 */
};

/* The value VwGetInfo reports for FC_INFO_MARKER: hosts check it to know they loaded this filter. */
#define FCFILTER_MARKER 0x46434631u /* "FCF1" read as a big-endian word */

/* Slots of the 22-slot entry table filled by VwGetRtns. */
enum {
    FC_SLOT_STREAM_OPEN = 0,
    FC_SLOT_STREAM_SECTION = 1,
    FC_SLOT_STREAM_READ = 2,
    FC_SLOT_STREAM_TELL = 3,
    FC_SLOT_STREAM_SEEK = 4,
    FC_SLOT_GET_INFO = 5,
    FC_SLOT_GET_DATA = 6,
    FC_SLOT_SET_DATA = 7,
    FC_SLOT_LOCAL_UP = 8,
    FC_SLOT_LOCAL_DOWN = 9,
    FC_SLOT_ALLOC_PROC = 10,
    FC_SLOT_FREE_PROC = 11,
    FC_SLOT_SET_USER = 12,
    FC_SLOT_SET_SO_RTN = 13,
    FC_SLOT_EMPTY = 14,
    FC_SLOT_STREAM_READ_RECORD = 17,
    FC_SLOT_EMPTY_19 = 18, /* written when hostVersion >= 19 */
    FC_ENTRY_SLOTS = 22    /* slots 19 to 21 are written (null) when hostVersion >= 22 */
};

/* Results of VwStreamOpen. */
enum {
    FC_OPEN_OK = 0,
    FC_OPEN_NOT_DATABASE = -2, /* bad signature or damaged block structure */
    FC_OPEN_EMPTY = -3         /* no records, a header block outside the file, or no form */
};

FCFILTER_API VwRoutine *VwGetRtns(VwRoutine *table, uint16_t hostVersion);
FCFILTER_API ProcBlock *VwAllocProc(void);
FCFILTER_API void VwFreeProc(ProcBlock *proc);
FCFILTER_API void VwLocalUp(InputObject *input, StreamHandle **streamOut, ProcBlock *proc);
FCFILTER_API InputObject *VwLocalDown(StreamHandle *stream, InputObject **inputOut);
FCFILTER_API void VwSetUser(int32_t user1, int32_t user2, ProcBlock *proc);
FCFILTER_API VwRoutine VwSetSoRtn(int16_t id, VwRoutine routine, ProcBlock *proc);
FCFILTER_API int32_t VwGetInfo(void *buffer, int16_t code);
FCFILTER_API void VwGetData(void *destination, ProcBlock *proc);
FCFILTER_API void VwSetData(const void *source, ProcBlock *proc);
FCFILTER_API int16_t VwStreamOpen(StreamHandle *stream, int32_t reserved1, int32_t reserved2, void *openInfo,
                                  ProcBlock *proc);
FCFILTER_API int16_t VwStreamSection(StreamHandle *stream, ProcBlock *proc);
FCFILTER_API int16_t VwStreamRead(StreamHandle *stream, ProcBlock *proc);
FCFILTER_API int16_t VwStreamReadRecord(StreamHandle *stream, int32_t position, ProcBlock *proc);
FCFILTER_API int16_t VwStreamTell(StreamHandle *stream, ProcBlock *proc);
FCFILTER_API int16_t VwStreamSeek(StreamHandle *stream, ProcBlock *proc);
/* The empty routine: takes no action; call it with any arguments. One routine, four names. */
FCFILTER_API void VwDoSpecial(void);
FCFILTER_API void VwGetSectionData(void);
FCFILTER_API void VwSetSectionData(void);
FCFILTER_API void VwStreamClose(void);

/* Entry-table routine types, for hosts that call through the table. */
typedef VwRoutine *(*VwGetRtnsFn)(VwRoutine *, uint16_t);
typedef ProcBlock *(*VwAllocProcFn)(void);
typedef void (*VwFreeProcFn)(ProcBlock *);
typedef void (*VwLocalUpFn)(InputObject *, StreamHandle **, ProcBlock *);
typedef InputObject *(*VwLocalDownFn)(StreamHandle *, InputObject **);
typedef void (*VwSetUserFn)(int32_t, int32_t, ProcBlock *);
typedef VwRoutine (*VwSetSoRtnFn)(int16_t, VwRoutine, ProcBlock *);
typedef int32_t (*VwGetInfoFn)(void *, int16_t);
typedef void (*VwGetDataFn)(void *, ProcBlock *);
typedef void (*VwSetDataFn)(const void *, ProcBlock *);
typedef int16_t (*VwStreamOpenFn)(StreamHandle *, int32_t, int32_t, void *, ProcBlock *);
typedef int16_t (*VwStreamFn)(StreamHandle *, ProcBlock *); /* section, read, tell, seek */
typedef int16_t (*VwStreamReadRecordFn)(StreamHandle *, int32_t, ProcBlock *);

#ifdef __cplusplus
}
#endif

#endif /* FCFILTER_H */
