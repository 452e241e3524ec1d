// Checks that run after a parse without syntax errors, from the start rule
// of the grammar. They work on the filled items alone.
#include "kvzp_parser_internal.h"

extern "C" int32_t Parser_ValidateKeyValues(Params* prm)
{
    // The provider checks are not in place yet; every clean parse passes.
    (void)prm;
    return 0;
}
