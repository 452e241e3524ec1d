// Hides the secrets a connection text may carry, in place: every hidden
// character becomes '*', so the text keeps its length. Every message, error
// token and trace line that shows a connection text shows it after
// KvzpHidePasswords. C++ only.
//
// Shown are only the values of keys known to be harmless (DSN, DRIVER,
// SERVER, HOST, PORT, DATABASE, UID, USER and the like); every other value
// is hidden whole. In a part without a key, everything from its first '/'
// or ':' outside parentheses up to the last '@' of the rest of the text, or
// to its end, is hidden; kept are names, file paths, descriptors and the
// identifier //host[:port]/service. The rules in full are in
// kvzp_hidepasswords.cpp. Linear in the length of the text.
#ifndef KVZP_HIDEPASSWORDS_H
#define KVZP_HIDEPASSWORDS_H

#include <string>
#include <vector>

#include "kvzp_ctrlblk.h"

// Hides the secrets of a terminated connection text in place. Each text it
// hides (of three characters and more) is added to `secrets` when given,
// each on its own (a braced or quoted value also without its braces or
// quotes), for KvzpHideSecrets on other texts. Throws std::bad_alloc.
void KvzpHidePasswords(KVZP_WCHAR* text, std::vector<std::u16string>* secrets = nullptr);

// Stars, in place, every place of a terminated text that holds one of the
// secrets, in time linear in the lengths of the text and the secrets.
// Throws std::bad_alloc.
void KvzpHideSecrets(KVZP_WCHAR* text, const std::vector<std::u16string>& secrets);
// The same over bytes (UTF-8 and other ASCII-based sets).
void KvzpHideSecrets(char* text, const std::vector<std::string>& secrets);

#endif
