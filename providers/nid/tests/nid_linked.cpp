// The provider's entry points as linked into the unit tests.
#include "nid_test_instance.h"

extern "C" int Init(BLKI* block, SVCI* definition);
extern "C" int Service(uint16_t method, BLKI* block, DP_ROWSET_DEF* rows);
extern "C" int Terminate(BLKI* block);

nid_test::EntryPoints nid_test::Linked() { return {::Init, ::Service, ::Terminate}; }
