/* fcformat.h: the constants of the database file format, in one place for the filter, fcdb's
 * core and the writer (docs/format.md describes the format they belong to). Plain C, so any of
 * them can include it; it is internal to the project and not installed.
 *
 * Offsets are in bytes; words in the header and in block heads are 16-bit little-endian, and
 * block numbers are signed 16-bit values. */
#ifndef FCFORMAT_H
#define FCFORMAT_H

/* The media type these files are known by (fcdb-mime.xml and fcdb.magic, beside this file, tell
 * file(1) and the desktop how to recognise them). */
#define FC_MIME_TYPE "application/x-first-choice-database"
/* Its identifier in the preservation community's registry of file formats, which archives'
 * tools record for each file they identify and validate. */
#define FC_PUID "fmt/1284"

/* Blocks: the file is a sequence of fixed-size blocks; block b starts at byte b * FC_BLOCK_SIZE. */
#define FC_BLOCK_SIZE        128
#define FC_MAX_BLOCKS        32768 /* block numbers are signed 16-bit ... */
#define FC_LAST_BLOCK        32767 /* ... so this is the highest block a file can have */
#define FC_NO_BLOCK          (-1)  /* names no block: a chain's end, no object */
#define FC_NEW_HEADER_BLOCKS 8     /* new variant: blocks 0 to 7 are the header area */

/* The header, in block 0. */
#define FC_HEADER_FORM_BLOCK     0 /* word: first block of the form definition */
#define FC_HEADER_LAST_BLOCK     2 /* word, new variant: the file's highest block */
#define FC_HEADER_FIRST_RECORD   2 /* word, old variant: first block of the first record */
#define FC_HEADER_RECORD_COUNT   6 /* word */
#define FC_HEADER_SIGNATURE      8 /* byte FC_SIGNATURE_LENGTH, then FC_SIGNATURE_NAME */
#define FC_HEADER_SIGNATURE_NAME 9
#define FC_HEADER_VARIANT        17 /* byte: FC_VARIANT_NEW, or any other for the old */
#define FC_HEADER_FIELD_COUNT    22 /* word, new variant only */
#define FC_HEADER_SPEC_BLOCK     32 /* word, new variant only: column-spec object */
#define FC_SIGNATURE_LENGTH      12 /* the length byte: a 12-character string */
#define FC_SIGNATURE_NAME_LENGTH 8
#define FC_VARIANT_NEW           '3'

/* The first eight characters of the signature string (bytes 9 to 16); the variant character
 * and three more follow. */
#define FC_SIGNATURE_NAME "GERBILDB"

/* New variant: an object is a run of consecutive blocks. Its first block starts with the kind
 * marker, an unused byte and the run's block count (a word); every further block starts with
 * the marker less its high bit and an unused byte. */
#define FC_MARKER_RECORD  0x81
#define FC_MARKER_FORM    0x82
#define FC_MARKER_SPEC    0x83
#define FC_MARKER_FURTHER 0x7F /* further blocks: the kind marker & this */
#define FC_RUN_COUNT      2    /* offset of the block count in a run's first block */

/* Old variant: an object is a chain of blocks, each starting with the link word to the next
 * block of the same object (FC_NO_BLOCK ends the chain); a record's first block carries next
 * the first block of the following record. */
#define FC_CHAIN_LINK        0
#define FC_CHAIN_NEXT_RECORD 2

/* Where an object's data begins: in its first block by kind, in every further block of either
 * variant after the two-byte block head. */
#define FC_RECORD_DATA  4
#define FC_FORM_DATA    8
#define FC_SPEC_DATA    4
#define FC_FURTHER_DATA 2

/* Items and characters of an object's data. A record item's head is a signed 16-bit
 * big-endian length; a form or column-spec item's head is an unused byte and a length byte.
 * A byte below FC_ATTRIBUTED is a plain character; one at or above it is followed by its
 * attribute byte, and by an extra byte when the attribute has FC_ATTR_HAS_EXTRA. */
#define FC_ITEM_HEAD          2 /* bytes of an item head */
#define FC_ATTRIBUTED         0x80
#define FC_ATTR_KEEP_HIGH     0x08 /* the character keeps the first byte's high bit */
#define FC_ATTR_NAME_MARK     0x10 /* form definition: part of a field name */
#define FC_ATTR_HAS_EXTRA     0x40
#define FC_EXTRA_CONTINUATION 0x01 /* in the extra byte: the continuation mark */
#define FC_LINE_BREAK         13   /* plain; counts 2 in the new variant */

#endif /* FCFORMAT_H */
