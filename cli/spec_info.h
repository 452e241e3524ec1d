// What the run learns about its specification and provider: the fields the
// provider reads and writes, whether it can mask on several threads, and
// where in the specification text a syntax error is.
#ifndef KVZP_MASK_SPEC_INFO_H
#define KVZP_MASK_SPEC_INFO_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host.h"

namespace kvzp_mask {

// The fields GetInfo names for a request; false when the provider cannot say.
bool InfoFields(int32_t handle, uint16_t request, std::vector<int16_t>* out);

// The destination bytes the provider announces for each field it writes
// (GetInfo 3588: a lookup's replacement columns), by field index; 0 where it
// announces none.
std::vector<int32_t> AnnouncedBytes(int32_t handle, size_t fields);

// A syntax error's place in the specification text: the line whose text
// first fails, and the column of the word the parser stopped at (the
// entry's position is the column in the line, plus 2).
std::string SyntaxPlace(const std::string& spec, const ErrorRecord& e, const std::string& file);

// The keyword of each field definition in the specification (FLDDEF1, ...),
// in the order of the fields it gives.
std::vector<std::string> FieldKeywords(const std::string& spec);

// Whether the provider masks a value from that value and the specification
// alone, so that instances on several threads give what one gives. Sequence
// numbers, random draws (one generator for the process), clock seeds and
// counters depend on the order of the values; an error limit on the
// instance's error list.
bool PerValue(const std::string& code, const std::vector<std::pair<uint16_t, std::u16string>>& operands);

// What the provider can write into a text cell (SetRoom), from its own
// operands: one row per provider; a provider without one (a user-written
// library) anything its field holds.
Writes WrittenRoom(const std::string& code, const std::vector<std::pair<uint16_t, std::u16string>>& operands);

// The CPUs this process may run on, at most 4.
size_t DefaultThreads();

}  // namespace kvzp_mask

#endif
