// Specification texts of the parser's benchmark and memory test: a short
// one as a host prepares it per column, and a long one of a given size.
#ifndef KVZP_PARSER_SPEC_TEXTS_H
#define KVZP_PARSER_SPEC_TEXTS_H

#include <string>

namespace kvzptest {

// About 170 characters, 13 items.
inline std::string ShortSpecification() {
  return "PROVIDER=HASH, SEED=\"271828\", ALGORITHM=SHA256, HASHMAX=999999, WHENNULL=0, "
         "SRC=\"ACCT\", DSTFLD=OUT, FLDDEF1=(NAME=ACCT, DATATYPE=VARCHAR, LENGTH=20, "
         "CODEPAGE=1208), FLDDEF2=(NAME=OUT, DT=INTEGER)";
}

// A clean HASH specification of at least `bytes` characters: the options
// of the short one, then options repeated (the first occurrence wins), with
// blanks, line breaks and comments between them.
inline std::string LargeSpecification(size_t bytes) {
  std::string s = ShortSpecification();
  static const char* const kMore[] = {
      ",\n  HASHMAX = 123456", ", WHENNULL=1 ", ",SEED=\"314159\"", ", /* note */ WHENSPACE=2",
      ", // line comment\n  ALGORITHM=DEFAULT", ", SRC=\"ACCT\"", ", WHENZEROLEN=3", ", DSTFLD=OUT"};
  for (size_t i = 0; s.size() < bytes; ++i) s += kMore[i % (sizeof kMore / sizeof kMore[0])];
  return s;
}

}  // namespace kvzptest

#endif
