/* The record header must compile as C for user-written providers. */
#include "kvzp_ctrlblk.h"

int KvzpCHeaderVersion(void) {
  DP_SVC_DEF svc = {0};
  KvzpSetHeader(&svc.hdr, KVZP_EYE_SVCA);
  return KvzpCheckVersion(&svc.hdr) == 0 ? svc.hdr.version : -1;
}
