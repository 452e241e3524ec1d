// A library for the loader tests: KvzpTestAnswer is exported and returns 42, and the test expects
// KvzpTestHidden not to be found.
extern "C" __attribute__((visibility("default"))) int KvzpTestAnswer(void) { return 42; }
extern "C" int KvzpTestHidden(void) { return 7; }
