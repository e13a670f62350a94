/* c_check.c: compiles fcformat.h as C, so that the header stays usable from plain C. */
#include "fcformat.h"

int fcformat_c_check(void);

int fcformat_c_check(void) { return FC_BLOCK_SIZE + (int)sizeof FC_SIGNATURE_NAME; }
