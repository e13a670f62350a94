/* fchost.c: a minimal host of the fcfilter library in plain C. It loads the filter at run
 * time, opens the database named on the command line, prints its field names and then every
 * record, and cleans up, in the order of calls a host keeps:
 *
 *   VwGetRtns, VwAllocProc, VwLocalUp, VwSetSoRtn..., VwSetUser,
 *   VwStreamOpen, VwStreamSection, VwStreamRead..., VwLocalDown, VwFreeProc.
 *
 * Usage: fchost [--filter LIBRARY] FILE
 * Texts are printed as the file holds them, except that bytes outside printable ASCII (the
 * DOS code page's letters) are shown as \xNN.
 */
#define _POSIX_C_SOURCE 200809L

#include <fcfilter.h>

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifndef FCFILTER_PATH
#define FCFILTER_PATH "libfcfilter.so"
#endif

/* The input object: the filter calls read and seek with a pointer to `base`, which is the
 * first member, so the routines get back to the whole struct. */
typedef struct {
    InputObject base;
    unsigned char *data;
    long size;
    long pos;
} MemoryInput;

static int32_t input_read(InputObject *self, void *buffer, uint32_t size, uint32_t *count) {
    MemoryInput *in = (MemoryInput *)self;
    long left = in->size - in->pos;
    long n = (long)size < left ? (long)size : left;
    memcpy(buffer, in->data + in->pos, (size_t)n);
    in->pos += n;
    *count = (uint32_t)n;
    return 0;
}

/* Seeking where no byte can be read must fail: the filter relies on it to find the end. */
static int32_t input_seek(InputObject *self, int32_t origin, int32_t offset) {
    MemoryInput *in = (MemoryInput *)self;
    if (origin != 0 || offset < 0 || offset >= in->size) return -1;
    in->pos = offset;
    return 0;
}

/* What the SO routines collect; found again from the two user values. */
typedef struct {
    char (*names)[sizeof(((FieldDefRecord *)0)->name)]; /* field names, in order */
    int fieldCount;
    char *field; /* text of the field being delivered */
    size_t fieldLength;
    int fieldsInRecord;
    int headerShown; /* "record N" printed for the record being delivered */
    int records;
    int32_t lastBreakKind;
    int32_t lastBreakPos;
} Output;

static Output *output_of(int32_t user1, int32_t user2) {
    uintptr_t p = (uintptr_t)(uint32_t)user1;
#if UINTPTR_MAX > 0xFFFFFFFFu
    p |= (uintptr_t)(uint32_t)user2 << 32;
#else
    (void)user2;
#endif
    return (Output *)p;
}

static void print_text(const char *text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = (unsigned char)text[i];
        if (c >= 0x20 && c < 0x7F)
            putchar(c);
        else
            printf("\\x%02X", c);
    }
}

static void show_header(Output *out) {
    if (!out->headerShown) printf("record %d\n", out->records + 1);
    out->headerShown = 1;
}

static void flush_field(Output *out) {
    if (!out->field) return;
    show_header(out);
    const int n = out->fieldsInRecord++;
    if (n < out->fieldCount)
        printf("  %s: ", out->names[n]);
    else
        printf("  field %d: ", n + 1);
    print_text(out->field, out->fieldLength);
    putchar('\n');
    free(out->field);
    out->field = NULL;
    out->fieldLength = 0;
}

static void append(Output *out, const char *text, int32_t length) {
    char *grown = realloc(out->field, out->fieldLength + (size_t)length + 1);
    if (!grown) {
        fputs("fchost: out of memory\n", stderr);
        exit(1);
    }
    memcpy(grown + out->fieldLength, text, (size_t)length);
    out->field = grown;
    out->fieldLength += (size_t)length;
}

/* SO 10: the first piece of a field's text; SO 11: the pieces that follow it. */
static void so_text(const char *text, int32_t length, int32_t more, int32_t user1, int32_t user2) {
    Output *out = output_of(user1, user2);
    (void)more;
    flush_field(out);
    append(out, text, length);
}

static void so_text_more(const char *text, int32_t length, int32_t more, int32_t user1, int32_t user2) {
    (void)more;
    append(output_of(user1, user2), text, length);
}

/* SO 15: one field definition. The record is reused for every field, so copy the name. */
static void so_field_def(const void *record, int32_t user1, int32_t user2) {
    Output *out = output_of(user1, user2);
    FieldDefRecord def;
    memcpy(&def, record, sizeof def);
    void *grown = realloc(out->names, sizeof *out->names * (size_t)(out->fieldCount + 1));
    if (!grown) {
        fputs("fchost: out of memory\n", stderr);
        exit(1);
    }
    out->names = grown;
    const size_t length = strnlen(def.name, sizeof def.name - 1);
    memcpy(out->names[out->fieldCount], def.name, length);
    out->names[out->fieldCount][length] = 0;
    ++out->fieldCount;
    printf("field %d: %s (width %u)\n", out->fieldCount, out->names[out->fieldCount - 1], (unsigned)def.width);
}

/* SO 5, the break: answering 1 stops VwStreamRead after every record, so the host decides. */
static int16_t so_break(int32_t kind, int32_t position, int32_t user1, int32_t user2) {
    Output *out = output_of(user1, user2);
    flush_field(out);
    if (kind == SO_BREAK_RECORD) show_header(out);
    out->lastBreakKind = kind;
    out->lastBreakPos = position;
    return SO_BREAK_STOP;
}

static int load_file(const char *path, MemoryInput *in) {
    FILE *f = fopen(path, "rb");
    if (!f) return -1;
    in->size = 0;
    in->data = NULL;
    if (fseek(f, 0, SEEK_END) == 0) in->size = ftell(f);
    if (in->size < 0 || fseek(f, 0, SEEK_SET) != 0 || !(in->data = malloc((size_t)in->size + 1)) ||
        fread(in->data, 1, (size_t)in->size, f) != (size_t)in->size) {
        fclose(f);
        free(in->data);
        return -1;
    }
    fclose(f);
    in->pos = 0;
    in->base.read = input_read;
    in->base.seek = input_seek;
    return 0;
}

/* Installs the SO routines, then opens the file and prints its fields and records. */
static int print_database(VwRoutine *table, StreamHandle *stream, ProcBlock *proc, const char *path) {
    /* After VwLocalUp, which empties the routine table. */
    VwSetSoRtnFn setSoRtn = (VwSetSoRtnFn)table[FC_SLOT_SET_SO_RTN];
    setSoRtn(SO_BREAK, (VwRoutine)so_break, proc);
    setSoRtn(SO_TEXT, (VwRoutine)so_text, proc);
    setSoRtn(SO_TEXT_MORE, (VwRoutine)so_text_more, proc);
    setSoRtn(SO_FIELD_DEF, (VwRoutine)so_field_def, proc);
    Output out = {0};
    uintptr_t address = (uintptr_t)&out;
    ((VwSetUserFn)table[FC_SLOT_SET_USER])((int32_t)(uint32_t)address, (int32_t)(uint32_t)((uint64_t)address >> 32),
                                           proc);

    OpenInfo info = {0};
    if (((VwStreamOpenFn)table[FC_SLOT_STREAM_OPEN])(stream, 0, 0, &info, proc) != FC_OPEN_OK) {
        fprintf(stderr, "fchost: %s: not a First Choice database\n", path);
        free(out.names);
        return 1;
    }
    printf("file: %s (%.*s)\n", path, (int)strnlen(info.formatName, sizeof info.formatName), info.formatName);
    ((VwStreamFn)table[FC_SLOT_STREAM_SECTION])(stream, proc);

    /* One record per VwStreamRead. A record whose break reports the position it was read from
     * is the last: reading again would deliver it again. */
    VwStreamFn streamRead = (VwStreamFn)table[FC_SLOT_STREAM_READ];
    SaveData position;
    ((VwGetDataFn)table[FC_SLOT_GET_DATA])(&position, proc);
    int32_t readFrom = position.savedPos;
    for (;;) {
        out.fieldsInRecord = 0;
        out.headerShown = 0;
        streamRead(stream, proc);
        if (out.lastBreakKind != SO_BREAK_RECORD) break;
        ++out.records;
        if (out.lastBreakPos == readFrom) break;
        readFrom = out.lastBreakPos;
    }
    printf("records: %d\n", out.records);
    free(out.names);
    return 0;
}

int main(int argc, char **argv) {
    const char *library = getenv("FCFILTER_PATH") ? getenv("FCFILTER_PATH") : FCFILTER_PATH;
    int arg = 1;
    if (argc > 2 && strcmp(argv[1], "--filter") == 0) {
        library = argv[2];
        arg = 3;
    }
    if (argc != arg + 1) {
        fputs("usage: fchost [--filter LIBRARY] FILE\n", stderr);
        return 2;
    }
    const char *path = argv[arg];

    void *lib = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "fchost: %s\n", dlerror());
        return 1;
    }
    VwGetRtnsFn getRtns;
    *(void **)&getRtns = dlsym(lib, "VwGetRtns"); /* the POSIX way to a routine's address */
    if (!getRtns) {
        fprintf(stderr, "fchost: %s: no VwGetRtns\n", library);
        dlclose(lib);
        return 1;
    }
    VwRoutine table[FC_ENTRY_SLOTS] = {0};
    getRtns(table, 22);

    /* Make sure this is our filter before handing it a file. */
    uint32_t marker = 0;
    uint16_t format = 0;
    VwGetInfoFn getInfo = (VwGetInfoFn)table[FC_SLOT_GET_INFO];
    if (!getInfo(&marker, FC_INFO_MARKER) || marker != FCFILTER_MARKER || !getInfo(&format, FC_INFO_FORMAT_IDS) ||
        format != FCFILTER_FORMAT_ID) {
        fprintf(stderr, "fchost: %s: not the fcfilter library\n", library);
        dlclose(lib);
        return 1;
    }

    MemoryInput input = {0};
    if (load_file(path, &input) != 0) {
        fprintf(stderr, "fchost: %s: cannot read the file\n", path);
        dlclose(lib);
        return 1;
    }

    ProcBlock *proc = ((VwAllocProcFn)table[FC_SLOT_ALLOC_PROC])();
    StreamHandle *stream = NULL;
    if (proc) ((VwLocalUpFn)table[FC_SLOT_LOCAL_UP])(&input.base, &stream, proc);
    int status = 1;
    if (proc && stream)
        status = print_database(table, stream, proc, path);
    else
        fputs("fchost: the filter could not allocate\n", stderr);
    if (stream) {
        InputObject *returned = NULL;
        ((VwLocalDownFn)table[FC_SLOT_LOCAL_DOWN])(stream, &returned);
    }
    if (proc) ((VwFreeProcFn)table[FC_SLOT_FREE_PROC])(proc);
    free(input.data);
    dlclose(lib);
    return status;
}
