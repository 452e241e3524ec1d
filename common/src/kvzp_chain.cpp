/*
 * Checks the version header of only the first node of an operand or field chain; an empty or null
 * chain answers 0.
 */
#include "kvzp_chain.h"

int KvzpCheckOperandChain(const DP_INIT_OP_DEF* first, int16_t count) {
  if (count <= 0 || first == nullptr) return 0;
  return KvzpCheckVersion(&first->hdr);
}

int KvzpCheckFieldChain(const DP_FIELD_DEF* first, int16_t count) {
  if (count <= 0 || first == nullptr) return 0;
  return KvzpCheckVersion(&first->hdr);
}
