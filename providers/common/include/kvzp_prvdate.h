/* Dates as the providers read them: a date-time text is a date only when
 * its format reads all of it, a timestamp record only with a fraction in
 * range. */
#ifndef KVZP_PRVDATE_H
#define KVZP_PRVDATE_H

#include <stdint.h>

#include "kvzp_ctrlblk.h"

/* True when the field's format items (desc->pConvertBlock) read every
 * character of a date-time text: each literal stands where the format puts
 * it (none is searched for), each field takes the characters the text
 * reader gives it, a marker field holds AM, PM or two blanks, and nothing
 * follows the last item read. A text may end before its format does.
 * Trailing blanks are padding, and so are trailing zero bytes (units) of
 * the fixed-width forms; a zero anywhere else is not. Meant for a value
 * that converted cleanly; true for a value of another type or a field
 * without format items. */
bool KvzpPrvDateTextReadsWhole(int16_t dataType, const CodePageDesc* desc, const void* value, int32_t valueBytes);

/* True when a timestamp record's fraction is below 1,000,000,000. */
bool KvzpPrvTimestampFractionInRange(const KVZPTS* record);

#endif
