/* Version checks of caller chains: only the first element is checked. */
#ifndef KVZP_CHAIN_H
#define KVZP_CHAIN_H

#include "kvzp_ctrlblk.h"

/* 0, or 96 when the first element of a non-empty chain is below version 21. */
int KvzpCheckOperandChain(const DP_INIT_OP_DEF* first, int16_t count);
int KvzpCheckFieldChain(const DP_FIELD_DEF* first, int16_t count);

#endif
