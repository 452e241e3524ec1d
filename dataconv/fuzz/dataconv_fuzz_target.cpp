// Fuzz target over the data conversion library's exports: the string forms
// under several code pages, trims, the Unicode codecs, the number parsers
// and formatters, packed decimal and VARNUM both ways, and the date-time
// format codes with both timestamp engines.
//
// Every buffer is a heap block of exactly the size the call is told (or that
// its contract names), so that any access past it is caught.
//
// Input: a 7-byte head, then the payload:
//   byte 0   the area (see Area below)
//   byte 1   code page and database type of the descriptor
//   byte 2-3 destination size in bytes (bit 15: pass it negated, no room)
//   byte 4   the member within the area, and flags
//   byte 5-6 an extra word (lengths, offsets, scale, modes)
// Text payloads are read one byte per UTF-16 unit (so that dictionary words
// stay whole) unless the area's flags ask for byte pairs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dcnv_test_util.h"
#include "kvzp_dataconv.h"
#include "kvzp_fuzz.h"

using dcnvtest::ExactBuffer;

namespace {

// The head's first byte modulo kAreas picks one of these nine areas; kAreas only counts them and
// is never itself a target, and kDateTime is reached through the dispatcher's default branch.
enum Area { kStringForm, kTrim, kCodec, kParseWide, kParseSingle, kFormat, kPacked, kVarnum, kDateTime, kAreas };

// Decoded from the 7-byte head by LLVMFuzzerTestOneInput and handed unchanged to the area
// function, which reads only the fields it needs.
struct Head {
    uint8_t area = 0;
    uint8_t codePage = 0;
    // Lies in -2047..2047, since only the low 11 bits of the size word count and bit 15 negates
    // them.
    int32_t size = 0;      // as passed
    size_t room = 0;       // bytes allocated for it
    uint8_t member = 0;
    uint16_t extra = 0;
};

// Seven entries; Desc picks one by the choice byte modulo 7.
const uint32_t kCodePages[] = {0u, 1252u, 37u, 943u, 1208u, KVZP_CP_PROCESS_DEFAULT, 65000u};
// Indexed by bits 3-4 of the choice byte, so the code page and the database type vary
// independently.
const uint8_t kDbmsTypes[] = {0, '*', 'N', 'O'};

// Worked example: choice 26 gives code page index 26 % 7 = 5, the process default, and database
// type index (26 / 8) % 4 = 3, 'O'.
CodePageDesc Desc(uint8_t choice)
{
    CodePageDesc d{};
    d.codePage = kCodePages[choice % (sizeof kCodePages / sizeof kCodePages[0])];
    d.dbmsType = kDbmsTypes[(choice / 8) % 4];
    return d;
}

// The descriptor passed: null (code page 0) for a few choices.
const CodePageDesc* DescOrNull(uint8_t choice, CodePageDesc* d)
{
    *d = Desc(choice);
    // Choices 0xF0 to 0xFF, 16 of the 256, yield null, but *d is filled in every case, so callers
    // that read d directly still get a real code page.
    return choice >= 0xF0 ? nullptr : d;
}

// With pairs, bytes are copied two at a time in host byte order and an odd last byte is dropped,
// so 5 bytes give 2 units; otherwise each byte widens to one unit of value 0 to 255.
std::vector<KVZP_WCHAR> Units(const uint8_t* data, size_t size, bool pairs)
{
    std::vector<KVZP_WCHAR> units;
    if (pairs) {
        units.resize(size / 2);
        if (!units.empty())
            std::memcpy(units.data(), data, units.size() * 2);
    } else {
        units.assign(data, data + size);
    }
    return units;
}

// A block of exactly `size` bytes, 0 included.
ExactBuffer Room(size_t size, unsigned char fill = dcnvtest::kSentinel)
{
    // Allocates exactly size bytes, so a call that writes even one byte past its stated room
    // leaves the block.
    ExactBuffer b(size, ExactBuffer::Strict{});
    // With the default fill the contents stay as ExactBuffer made them; any other fill overwrites
    // every byte, as DateTime does with 0 for its item list.
    if (fill != dcnvtest::kSentinel && size > 0)
        std::memset(b.data(), fill, size);
    return b;
}

// A copy of the bytes in a block of exactly their size; memcpy is skipped for 0 so that no empty
// block's pointer reaches it.
ExactBuffer Block(const void* bytes, size_t size)
{
    ExactBuffer b = Room(size);
    if (size > 0)
        std::memcpy(b.data(), bytes, size);
    return b;
}

// Terminated single-byte text: the payload and a zero byte.
ExactBuffer Sz(const uint8_t* data, size_t size)
{
    // A zero byte inside the payload makes the text end before the block does; strlen-style
    // readers then stop early while the block still spans size + 1 bytes.
    ExactBuffer b = Room(size + 1);
    if (size > 0)
        std::memcpy(b.data(), data, size);
    b.data()[size] = 0;
    return b;
}

// Terminated UTF-16 text: the units and a zero unit.
ExactBuffer WSz(const std::vector<KVZP_WCHAR>& units)
{
    // Three units give an 8-byte block whose zero unit sits at byte offset 6.
    ExactBuffer b = Room((units.size() + 1) * 2);
    if (!units.empty())
        std::memcpy(b.data(), units.data(), units.size() * 2);
    std::memset(b.data() + units.size() * 2, 0, 2);
    return b;
}

// A source length as the optional-length members see it: none, 0 (to be
// filled in) or a value that must be left alone.
int32_t* OptionalLength(uint8_t mode, int32_t* slot)
{
    // The callers pass member / 64, which is 0 to 3, so mode 3 wraps to case 0 and null comes up
    // twice as often as the other two.
    switch (mode % 3) {
    case 0:
        return nullptr;
    case 1:
        *slot = 0;
        return slot;
    default:
        *slot = 7;
        return slot;
    }
}

// ---- String forms ----

enum class Form { Char, Varchar, VarcharSz, WChar, WVarchar, WVarcharSz };

// One string-form conversion together with the shape its source must take.
struct Member {
    KVZP_CONVERT_FN fn;
    Form from;
    // The extra 2 bytes go into the allocation only; h.size is still passed to the call unchanged.
    bool prefixRoom; // the destination holds its size and a length prefix
};

// Twenty-one members, chosen by member % 21.
const Member kMembers[] = {
    {KVZPCnvCharToVarcharSz, Form::Char, false},
    {KVZPCnvCharToWVarcharSz, Form::Char, false},
    {KVZPCnvWCharToVarcharSz, Form::WChar, false},
    {KVZPCnvWCharToWVarcharSz, Form::WChar, false},
    {KVZPCnvVarcharToVarcharSz, Form::Varchar, false},
    {KVZPCnvVarcharToWVarcharSz, Form::Varchar, false},
    {KVZPCnvWVarcharToVarcharSz, Form::WVarchar, false},
    {KVZPCnvWVarcharToWVarcharSz, Form::WVarchar, false},
    {KVZPCnvVarcharSzToVarcharSz, Form::VarcharSz, false},
    {KVZPCnvVarcharSzToWVarcharSz, Form::VarcharSz, false},
    {KVZPCnvWVarcharSzToWVarcharSz, Form::WVarcharSz, false},
    {KVZPCnvWVarcharSzToWVarcharSzOut, Form::WVarcharSz, false},
    {KVZPCnvVarcharSzToChar, Form::VarcharSz, false},
    {KVZPCnvWVarcharSzToChar, Form::WVarcharSz, false},
    {KVZPCnvVarcharSzToWChar, Form::VarcharSz, false},
    {KVZPCnvWVarcharSzToWChar, Form::WVarcharSz, false},
    {KVZPCnvVarcharSzToVarchar, Form::VarcharSz, true},
    {KVZPCnvWVarcharSzToVarchar, Form::WVarcharSz, false},
    {KVZPCnvVarcharSzToWVarchar, Form::VarcharSz, false},
    {KVZPCnvWVarcharSzToWVarchar, Form::WVarcharSz, false},
    {KVZPCnvWVarcharSzToVarcharSz, Form::WVarcharSz, false},
};

// Varchar sources: a 16-bit prefix and as many bytes as it counts; the
// extra word's high bit asks for a negative prefix (no bytes).
ExactBuffer Prefixed(const uint8_t* data, size_t size, uint16_t extra)
{
    // The prefix counts the whole payload, capped at 32767; inputs of at most 4096 bytes never
    // reach that cap.
    int16_t prefix = static_cast<int16_t>(size > 32767 ? 32767 : size);
    // Setting bit 15 makes the int16 negative: extra 0x8005 gives -32763, so body is 0 and the
    // block holds only the 2-byte prefix.
    if (extra & 0x8000u)
        prefix = static_cast<int16_t>(extra | 0x8000u);
    const size_t body = prefix > 0 ? static_cast<size_t>(prefix) : 0;
    ExactBuffer b = Room(2 + body);
    std::memcpy(b.data(), &prefix, 2);
    if (body > 0)
        std::memcpy(b.data() + 2, data, body);
    return b;
}

// The member byte does three jobs: its value modulo 21 picks the member, bit 5 asks for byte
// pairs, and bits 6-7 set the optional source length.
void StringForm(const Head& h, const uint8_t* data, size_t size)
{
    const Member& m = kMembers[h.member % (sizeof kMembers / sizeof kMembers[0])];
    const bool pairs = (h.member / 32) & 1;
    CodePageDesc d;
    const CodePageDesc* desc = DescOrNull(h.codePage, &d);
    int32_t lengthSlot = 0;
    int32_t* sourceLength = nullptr;
    ExactBuffer source = Room(0);
    // Fixed-length sources get the raw payload and a length slot holding its byte count, always
    // passed, never null.
    switch (m.from) {
    case Form::Char:
    case Form::WChar:
        source = Block(data, size);
        lengthSlot = static_cast<int32_t>(size);
        sourceLength = &lengthSlot;
        break;
    case Form::Varchar:
    case Form::WVarchar:
        source = Prefixed(data, size, h.extra);
        sourceLength = OptionalLength(h.member / 64, &lengthSlot);
        break;
    case Form::VarcharSz:
        source = Sz(data, size);
        sourceLength = OptionalLength(h.member / 64, &lengthSlot);
        break;
    // Only this form reads byte pairs; the others take the payload as raw bytes.
    case Form::WVarcharSz:
        source = WSz(Units(data, size, pairs));
        sourceLength = OptionalLength(h.member / 64, &lengthSlot);
        break;
    }
    // An empty initial source is replaced by one of the four forms above, since the switch covers
    // every Form.
    ExactBuffer destination = Room(h.room + (m.prefixRoom ? 2 : 0));
    // The output starts at a marker value; neither it nor the return code is checked, so this area
    // exercises memory access only.
    int32_t out = -12345;
    m.fn(source.data(), sourceLength, destination.data(), h.size, &out, desc);
}

// ---- Trims ----

void Trim(const Head& h, const uint8_t* data, size_t size)
{
    // Bits 0-1 and 2-3 of the extra word give the leading and trailing modes, each 0 to 3.
    const uint8_t leading = h.extra & 3;
    const uint8_t trailing = (h.extra >> 2) & 3;
    switch (h.member % 3) {
    case 0: {
        // A terminated text; its length is what strlen counts, or 0.
        ExactBuffer text = Sz(data, size);
        // Bit 4 passes 0; otherwise strlen stops at the first zero byte, so the payload "ab\0c"
        // gives 2, never more than size.
        int32_t length = (h.extra & 0x10) ? 0 : static_cast<int32_t>(std::strlen(text.chars()));
        CodePageDesc d = Desc(h.codePage);
        // The descriptor is never null here; its code page and database type are passed
        // separately.
        const int rc = TrimSpaces(text.chars(), &length, leading, trailing, d.codePage, d.dbmsType);
        // A failing call may leave the length as it likes, so the bound is checked only on
        // success.
        if (rc == 0)
            KVZP_FUZZ_CHECK(length >= 0 && static_cast<size_t>(length) <= size);
        break;
    }
    case 1:
    case 2: {
        // Exactly `length` units; no terminator after them.
        std::vector<KVZP_WCHAR> units = Units(data, size, (h.member / 32) & 1);
        // No terminator follows the units, so reading past `length` units leaves the block.
        ExactBuffer text = Block(units.data(), units.size() * 2);
        int32_t length = static_cast<int32_t>(units.size());
        // Member 1 honours the leading and trailing modes; member 2 takes none.
        const int rc = h.member % 3 == 1 ? TrimSpacesW(text.units(), &length, leading, trailing)
                                         : TrimAllSpacesTabsW(text.units(), &length);
        // Unlike the narrow trim, both wide trims must succeed on every input, and the new length
        // may only shrink.
        KVZP_FUZZ_CHECK(rc == 0 && length >= 0 && static_cast<size_t>(length) <= units.size());
        break;
    }
    }
}

// ---- Codecs ----

void Codec(const Head& h, const uint8_t* data, size_t size)
{
    int32_t out = 0;
    // Capacities in code units come from the byte size, while a negated size passes through as is:
    // size 7 gives units16 = 3 and units32 = 1, size -7 gives -7 for both.
    const int32_t units16 = h.size < 0 ? h.size : h.size / 2;
    const int32_t units32 = h.size < 0 ? h.size : h.size / 4;
    // Odd rooms are rounded down so each block holds exactly the unit count it is said to have:
    // room 7 gives 6 bytes for UTF-16.
    const size_t room16 = h.room / 2;
    const size_t room32 = h.room / 4;
    switch (h.member % 8) {
    case 0: { // UTF-16 to UTF-8
        // This member reads byte pairs whatever the member's bit 5 says.
        std::vector<KVZP_WCHAR> units = Units(data, size, true);
        ExactBuffer source = Block(units.data(), units.size() * 2);
        ExactBuffer destination = Room(h.room);
        Convert16To8(destination.chars(), h.size, source.units(), static_cast<int32_t>(units.size()), &out);
        break;
    }
    case 1: { // UTF-32 to UTF-8
        // Only whole 4-byte code points are kept: 10 payload bytes give 8 bytes, 2 points.
        ExactBuffer source = Block(data, size / 4 * 4);
        ExactBuffer destination = Room(h.room);
        Convert32To8(destination.chars(), h.size, reinterpret_cast<const uint32_t*>(source.data()),
                     static_cast<int32_t>(size / 4), &out);
        break;
    }
    case 2: { // UTF-8 to UTF-16
        ExactBuffer source = Block(data, size);
        ExactBuffer destination = Room(room16 * 2);
        Convert8To16(destination.units(), units16, source.chars(), static_cast<int32_t>(size), &out);
        break;
    }
    case 3: { // UTF-8 to UTF-32
        ExactBuffer source = Block(data, size);
        ExactBuffer destination = Room(room32 * 4);
        Convert8To32(reinterpret_cast<uint32_t*>(destination.data()), units32, source.chars(),
                     static_cast<int32_t>(size), &out);
        break;
    }
    case 4: { // UTF-16 to UTF-32 and back: a clean pass returns the same units
        std::vector<KVZP_WCHAR> units = Units(data, size, true);
        ExactBuffer source = Block(units.data(), units.size() * 2);
        ExactBuffer wide = Room(room32 * 4);
        auto* points = reinterpret_cast<uint32_t*>(wide.data());
        const int rc = Convert16To32(source.units(), static_cast<int32_t>(units.size()), points, units32, &out);
        // The return pass is skipped when the first pass failed or was given a negated capacity.
        if (rc != 0 || units32 < 0)
            break;
        // Only the units before the first zero unit are compared; the checks below require the
        // return pass to yield exactly those.
        size_t taken = 0;
        while (taken < units.size() && units[taken] != 0)
            ++taken;
        // The return buffer holds exactly `taken` units, and `out` from the first pass is the
        // number of code points fed back.
        ExactBuffer back = Room(taken * 2);
        int32_t backUnits = 0;
        KVZP_FUZZ_CHECK(Convert32To16(points, out, back.units(), static_cast<int32_t>(taken), &backUnits) == 0);
        KVZP_FUZZ_CHECK(static_cast<size_t>(backUnits) == taken);
        KVZP_FUZZ_CHECK(taken == 0 || std::memcmp(back.data(), units.data(), taken * 2) == 0);
        break;
    }
    case 5: { // UTF-32 to UTF-16, also counting only
        ExactBuffer source = Block(data, size / 4 * 4);
        ExactBuffer destination = Room(room16 * 2);
        const auto* points = reinterpret_cast<const uint32_t*>(source.data());
        // Bit 0 of the extra word passes a null destination so the call only counts.
        Convert32To16(points, static_cast<int32_t>(size / 4), (h.extra & 1) ? nullptr : destination.units(),
                      units16, &out);
        break;
    }
    case 6: { // one code point to UTF-8
        uint32_t point = 0;
        // Up to four payload bytes form the code point in host byte order; missing bytes stay 0.
        std::memcpy(&point, data, size < 4 ? size : 4);
        ExactBuffer destination = Room(h.room);
        char* position = destination.chars();
        int status = 0;
        int count = 0;
        // position is passed by address and advanced by the call; on return code 1 it must not
        // have moved beyond the room allocated.
        const int rc = ConvertTo8(&position, h.size, point, &status, &count);
        if (rc == 1)
            KVZP_FUZZ_CHECK(position - destination.chars() <= static_cast<ptrdiff_t>(h.room));
        break;
    }
    case 7: { // UTF-8 read one code point at a time
        ExactBuffer source = Block(data, size);
        const char* position = source.chars();
        const char* end = position + size;
        // Each call that does not return 0 must move position forward within the text, so a call
        // that returns nonzero without advancing fails the check instead of looping forever.
        while (position < end) {
            const char* before = position;
            uint32_t point = 0;
            int status = 0;
            int used = 0;
            // The remaining length shrinks as position advances, so each call sees only the unread
            // bytes.
            if (ConvertFrom8(&point, &position, static_cast<int32_t>(end - position), &status, &used) == 0)
                break;
            KVZP_FUZZ_CHECK(position > before && position <= end);
        }
        break;
    }
    }
}

// ---- Number parsers ----

const KVZP_CONVERT_FN kWideParsers[] = {
    KVZPCnvWVarcharSzToULONGLONG, KVZPCnvWVarcharSzToUInt,     KVZPCnvWVarcharSzToLongLong,
    KVZPCnvWVarcharSzToInt1,      KVZPCnvWVarcharSzToSmallInt, KVZPCnvWVarcharSzToSmallUInt,
    KVZPCnvWVarcharSzToTinyInt,   KVZPCnvWVarcharSzToTinyUInt, KVZPCnvWVarcharSzToDbl,
    KVZPCnvWVarcharSzToFlt,       KVZPCnvWVarcharSzToDecPkd,   KVZPCnvWVarcharSz_UnsignedToOraVarnum,
};

// Twelve wide parsers chosen by member % 12, always with a null descriptor; byte pairs and the
// length mode come from bits 5 and 6-7.
void ParseWide(const Head& h, const uint8_t* data, size_t size)
{
    ExactBuffer source = WSz(Units(data, size, (h.member / 32) & 1));
    ExactBuffer destination = Room(h.room);
    int32_t lengthSlot = 0;
    int32_t out = 0;
    kWideParsers[h.member % (sizeof kWideParsers / sizeof kWideParsers[0])](
        source.data(), OptionalLength(h.member / 64, &lengthSlot), destination.data(), h.size, &out, nullptr);
}

// Four narrow parsers; ParseSingle adds three more members that take other signatures.
const KVZP_CONVERT_FN kSingleParsers[] = {
    KVZPCnvVarcharSzToULONGLONG,
    KVZPCnvVarcharSzToUInt,
    KVZPCnvVarcharSzToDecPkd,
    KVZPCnvVarcharSz_UnsignedToOraVarnum,
};

void ParseSingle(const Head& h, const uint8_t* data, size_t size)
{
    CodePageDesc d;
    const CodePageDesc* desc = DescOrNull(h.codePage, &d);
    const size_t kinds = sizeof kSingleParsers / sizeof kSingleParsers[0];
    // Seven picks: 0-3 use the table, 4 the narrow integer reader, 5 and 6 the two wide integer
    // readers.
    const size_t pick = h.member % (kinds + 3);
    int value = 0;
    if (pick < kinds) {
        ExactBuffer source = Sz(data, size);
        ExactBuffer destination = Room(h.room);
        int32_t lengthSlot = 0;
        int32_t out = 0;
        kSingleParsers[pick](source.data(), OptionalLength(h.member / 64, &lengthSlot), destination.data(), h.size,
                             &out, desc);
    } else if (pick == kinds) {
        // Terminated text read from an offset inside it.
        ExactBuffer source = Sz(data, size);
        // The offset is the extra word's low byte modulo size + 1, so with 4 payload bytes a low
        // byte of 10 gives 10 % 5 = 2.
        const int offset = static_cast<int>((h.extra & 0xFF) % (size + 1));
        // The high byte minus 8 gives -8 to 247, so negative counts are tried too.
        const int count = static_cast<int>(h.extra >> 8) - 8;
        KVZPCnvVarcharSzToInt(source.chars(), &value, offset, count, d.codePage, static_cast<char>(d.dbmsType));
    } else {
        std::vector<KVZP_WCHAR> units = Units(data, size, (h.member / 32) & 1);
        ExactBuffer source = WSz(units);
        // Bit 7 is part of the low byte and also negates: extra 0x0385 with 10 units gives 133 %
        // 11 = 1, then start -1, and count 3 - 8 = -5.
        int start = static_cast<int>((h.extra & 0xFF) % (units.size() + 1));
        if (h.extra & 0x80)
            start = -start;
        const int count = static_cast<int>(h.extra >> 8) - 8;
        // Set to -1 so the check shows that Int2 wrote it.
        int next = -1;
        const int rc = pick == kinds + 1 ? KVZPCnvWVarcharSzToInt(source.units(), &value, start, count)
                                         : KVZPCnvWVarcharSzToInt2(source.units(), &next, &value, start, count);
        // Only Int2 reports where it stopped, and that point is checked only on success with a
        // positive count.
        if (rc == 0 && pick == kinds + 2 && count > 0)
            KVZP_FUZZ_CHECK(next >= start && static_cast<size_t>(next) <= units.size());
    }
}

// ---- Number formatters ----

struct Formatter {
    KVZP_CONVERT_FN fn;
    // The value's width; the value block is exactly this size, so reading a wider value leaves it.
    size_t valueBytes;
};

// Twenty-two formatters; Format adds three more members past them.
const Formatter kFormatters[] = {
    {KVZPCnvULONGLONGToWVarcharSz, 8},  {KVZPCnvULONGLONGToWVarcharSzOut, 8}, {KVZPCnvULONGLONGToVarcharSz, 8},
    {KVZPCnvUIntToWVarcharSz, 4},       {KVZPCnvUIntToWVarcharSzOut, 4},      {KVZPCnvUIntToVarcharSz, 4},
    {KVZPCnvLongLongToWVarcharSz, 8},   {KVZPCnvLongLongToWVarcharSzOut, 8},  {KVZPCnvIntToWVarcharSz1, 4},
    {KVZPCnvIntToWVarcharSz1Out, 4},    {KVZPCnvSmallIntToWVarcharSz, 2},     {KVZPCnvSmallIntToWVarcharSzOut, 2},
    {KVZPCnvSmallUIntToWVarcharSz, 2},  {KVZPCnvSmallUIntToWVarcharSzOut, 2}, {KVZPCnvTinyIntToWVarcharSz, 1},
    {KVZPCnvTinyIntToWVarcharSzOut, 1}, {KVZPCnvTinyUIntToWVarcharSz, 1},     {KVZPCnvTinyUIntToWVarcharSzOut, 1},
    {KVZPCnvDblToWVarcharSz, 8},        {KVZPCnvDblToWVarcharSzOut, 8},       {KVZPCnvFltToWVarcharSz, 4},
    {KVZPCnvFltToWVarcharSzOut, 4},
};

void Format(const Head& h, const uint8_t* data, size_t size)
{
    // The value's bytes, zero-padded to 8 when the payload is shorter.
    uint8_t raw[8] = {};
    std::memcpy(raw, data, size < 8 ? size : 8);
    const size_t kinds = sizeof kFormatters / sizeof kFormatters[0];
    const size_t pick = h.member % (kinds + 3);
    if (pick < kinds) {
        const Formatter& f = kFormatters[pick];
        ExactBuffer value = Block(raw, f.valueBytes);
        ExactBuffer destination = Room(h.room);
        CodePageDesc d;
        int32_t lengthSlot = 0;
        int32_t out = 0;
        // The descriptor is null for the top 16 code-page choices.
        f.fn(value.data(), OptionalLength(h.member / 64, &lengthSlot), destination.data(), h.size, &out,
             DescOrNull(h.codePage, &d));
        return;
    }
    int32_t number = 0;
    // The first four bytes in host byte order, used by the last two members.
    std::memcpy(&number, raw, 4);
    if (pick == kinds) {
        double v = 0;
        std::memcpy(&v, raw, 8);
        ExactBuffer destination = Room(h.room);
        // The extra word is passed as a short without range limits.
        FloatToString(v, destination.units(), h.size, static_cast<short>(h.extra));
    } else if (pick == kinds + 1) {
        ExactBuffer destination = Room(12 * 2); // the 12 characters it promises to need at most
        int length = 0;
        KVZPCnvIntToWVarcharSz(number, destination.units(), &length);
        // The result must fit the 12-unit block, terminator included, so the length is at most 11.
        KVZP_FUZZ_CHECK(length >= 0 && length < 12);
    } else {
        ExactBuffer destination = Room(h.room);
        // bytes goes in as the room given and comes back as the count written; it must be between
        // 1 and the room allocated on success.
        int bytes = h.size;
        const CodePageDesc d = Desc(h.codePage);
        const int rc =
            KVZPCnvIntToVarcharSz(number, destination.chars(), &bytes, d.codePage, static_cast<char>(d.dbmsType));
        if (rc == 0)
            KVZP_FUZZ_CHECK(bytes > 0 && static_cast<size_t>(bytes) <= h.room);
    }
}

// ---- Packed decimal ----

const KVZP_CONVERT_FN kPackedFormatters[] = {
    KVZPCnvDecPkdToWVarcharSz,
    KVZPCnvDecPkdToWVarcharSzOut,
    KVZPCnvDecPkdToVarcharSz,
};

// The payload is the packed field itself, in a block of exactly its size.
void Packed(const Head& h, const uint8_t* data, size_t size)
{
    ExactBuffer field = Block(data, size);
    int32_t length = static_cast<int32_t>(size);
    // Bit 0 of the extra word asks the call to find the length; the payload bytes 0x12 0x3C
    // qualify, since 0x3C has low nibble 12.
    if (h.extra & 1) {
        // Length 0: found from the sign, which must then lie inside the field
        // (the search looks at no more than 44 bytes).
        bool sign = size >= 44;
        for (size_t i = 0; i < size && !sign; ++i)
            sign = (data[i] & 0x0F) > 9;
        if (sign)
            length = 0;
    }
    // Any empty payload returns here, since the length then starts at 0 as well.
    if (length == 0 && size == 0)
        return;
    ExactBuffer destination = Room(h.room);
    CodePageDesc d;
    int32_t out = 0;
    // Kept so the check can require that a given length comes back unchanged.
    const int32_t given = length;
    const int rc = kPackedFormatters[h.member % 3](field.data(), &length, destination.data(), h.size, &out,
                                                   DescOrNull(h.codePage, &d));
    // On either accepted code the reported length must lie within the field and, when one was
    // given, equal it.
    if (rc == 0 || rc == 1609)
        KVZP_FUZZ_CHECK(length >= 1 && static_cast<size_t>(length) <= size && (given == 0 || length == given));
}

// ---- VARNUM ----

void Varnum(const Head& h, const uint8_t* data, size_t size)
{
    CodePageDesc d;
    const CodePageDesc* desc = DescOrNull(h.codePage, &d);
    int32_t out = 0;
    // Members 0 and 1 read a VARNUM field; member 2 builds one from base-100 digits.
    switch (h.member % 3) {
    case 0:
    case 1: {
        // The length byte counts the bytes after it; the field holds them.
        if (size == 0)
            return;
        std::vector<uint8_t> bytes(data, data + size);
        // A length byte of 1 to 21 is clamped to the bytes present: size 5 with 15 gives 4, and
        // size 1 gives 0.
        if (bytes[0] >= 1 && bytes[0] <= 21 && bytes[0] > size - 1)
            bytes[0] = static_cast<uint8_t>(size - 1);
        // Any other length byte leaves a field of that single byte, so the block is always exactly
        // the field.
        const size_t used = (bytes[0] >= 1 && bytes[0] <= 21) ? 1u + bytes[0] : 1u;
        ExactBuffer field = Block(bytes.data(), used);
        ExactBuffer destination = Room(h.room);
        int32_t lengthSlot = 0;
        (h.member % 3 == 0 ? KVZPCnvOraVarnumToWVarcharSz_Unsigned : KVZPCnvOraVarnumToVarcharSz_Unsigned)(
            field.data(), OptionalLength(h.member / 64, &lengthSlot), destination.data(), h.size, &out, desc);
        break;
    }
    default: {
        // Base-100 digits, room for one more; a 22-byte result.
        std::vector<uint8_t> digits(data, data + (size > 200 ? 200 : size));
        for (uint8_t& digit : digits)
            digit %= 100;
        digits.push_back(0);
        ExactBuffer work = Block(digits.data(), digits.size());
        ExactBuffer destination = Room(22);
        // The count leaves out the extra slot.
        const short count = static_cast<short>(digits.size() - 1);
        // The extra word read as signed, modulo 300, gives -299 to 299: 0xFFFF gives -1.
        const short scale = static_cast<short>(static_cast<int16_t>(h.extra) % 300);
        // Bit 5 of the member byte chooses the sign character.
        const short rc = ConvertBCDToOraVarNum(destination.data(), work.data(), count, scale,
                                               (h.member / 32) & 1 ? '-' : '+');
        // On success the first byte of the 22-byte result must be a length of 1 to 21.
        if (rc == 0)
            KVZP_FUZZ_CHECK(destination.data()[0] >= 1 && destination.data()[0] <= 21);
        break;
    }
    }
}

// ---- Date and time ----

void DateTime(const Head& h, const uint8_t* data, size_t size)
{
    // The extra word's low byte: the format's length in units; then the text.
    const bool pairs = (h.member / 32) & 1;
    // The low byte counts format units, doubled in byte-pair mode, and is capped at the payload
    // size.
    const size_t formatBytes = (h.extra & 0xFF) * (pairs ? 2u : 1u);
    const size_t split = formatBytes < size ? formatBytes : size;
    std::vector<KVZP_WCHAR> format = Units(data, split, pairs);
    // The format is cut at its first zero unit; the loop ends there since the size then equals i.
    for (size_t i = 0; i < format.size(); ++i)
        if (format[i] == 0)
            format.resize(i);
    ExactBuffer formatText = WSz(format);
    // A format of n characters needs n + 1 items; the caller clears them.
    ExactBuffer items = Room(sizeof(FormatCodeItem) * (format.size() + 1), 0);
    auto* list = reinterpret_cast<FormatCodeItem*>(items.data());
    // Starts at member % 5 and is passed by address; whatever it then holds goes to the validator
    // and the writer.
    int32_t kind = static_cast<int32_t>(h.member % 5);
    if (KVZPGetFormatCodes(formatText.units(), list, &kind) != 0)
        return;

    // The text: exactly `length` units, not terminated.
    std::vector<KVZP_WCHAR> text = Units(data + split, size - split, pairs);
    ExactBuffer textBlock = Block(text.data(), text.size() * 2);
    // The high byte modulo format.size() + 2 may name one item more than the format has
    // characters: a 3-character format with high byte 10 gives 10 % 5 = 0.
    const int32_t itemCount = static_cast<int32_t>((h.extra >> 8) % (format.size() + 2));
    ExactBuffer record = Room(sizeof(KVZPTS));
    auto* ts = reinterpret_cast<KVZPTS*>(record.data());
    const int32_t rc =
        KVZPWVarcharSzToTS(textBlock.units(), static_cast<int32_t>(text.size()), list, itemCount, ts);
    // Besides success and the two date codes, -1 is accepted only when no item was given.
    KVZP_FUZZ_CHECK(rc == 0 || rc == KVZP_DCNV_RC_HOUR_VALUE || rc == KVZP_DCNV_RC_DATE_STRING ||
                    (rc == -1 && itemCount < 1));
    // Bit 6 of the member byte replaces the parsed record with zeros and then raw payload bytes,
    // so the writers also see records no parse produced.
    if ((h.member / 64) & 1) {
        // Any record at all, for the writers.
        std::memset(record.data(), 0, record.size());
        std::memcpy(record.data(), data + split, (size - split) < record.size() ? size - split : record.size());
    }
    KVZPValidateDateTime(ts, kind);

    // Units for the wide writers, with a negated size passed through as is.
    const int32_t capacity = h.size < 0 ? h.size : h.size / 2;
    // An odd room is rounded down to whole units.
    ExactBuffer destination = Room(h.room / 2 * 2);
    int32_t out = -1;
    // On success the terminator must sit at `out`, inside the capacity.
    if (KVZPTSToWVarcharSz(destination.units(), capacity, list, ts, kind, &out) == 0)
        KVZP_FUZZ_CHECK(out >= 0 && out < capacity && destination.units()[out] == 0);
    out = -1;
    // The same destination is reused; out is reset so each check sees this call's value.
    if (KVZPGetStringFromTS(ts, destination.units(), capacity, &out) == 0)
        KVZP_FUZZ_CHECK(out >= 0 && out < capacity && destination.units()[out] == 0);
    // The narrow writer takes the byte size and room directly.
    ExactBuffer narrow = Room(h.room);
    out = -1;
    if (KVZPGetStringAFromTS(ts, narrow.chars(), h.size, &out) == 0)
        KVZP_FUZZ_CHECK(out >= 0 && out < h.size && narrow.chars()[out] == 0);
}

} // namespace

// Entry point for each fuzz input; every path returns 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Code page 0 needs no start; the others need the converters.
    static const int started = KVZPInitDataConversion();
    // Inputs shorter than the head or longer than 4096 bytes are skipped.
    if (started != 0 || size < 7 || size > 4096)
        return 0;
    Head h;
    h.area = data[0] % kAreas;
    h.codePage = data[1];
    // Bytes 2-3 form a little-endian word whatever the host order.
    const uint16_t sizeWord = static_cast<uint16_t>(data[2] | (data[3] << 8));
    // Bits 11-14 are ignored: bytes 0x10 0x84 give the word 0x8410, hence 16 bytes, negated to
    // size -16 with room 0.
    const int32_t bytes = sizeWord & 0x7FF;
    h.size = (sizeWord & 0x8000u) ? -bytes : bytes;
    h.room = (sizeWord & 0x8000u) ? 0 : static_cast<size_t>(bytes);
    h.member = data[4];
    h.extra = static_cast<uint16_t>(data[5] | (data[6] << 8));
    // From here data and size describe the payload alone.
    data += 7;
    size -= 7;
    switch (h.area) {
    case kStringForm:
        StringForm(h, data, size);
        break;
    case kTrim:
        Trim(h, data, size);
        break;
    case kCodec:
        Codec(h, data, size);
        break;
    case kParseWide:
        ParseWide(h, data, size);
        break;
    case kParseSingle:
        ParseSingle(h, data, size);
        break;
    case kFormat:
        Format(h, data, size);
        break;
    case kPacked:
        Packed(h, data, size);
        break;
    case kVarnum:
        Varnum(h, data, size);
        break;
    default:
        DateTime(h, data, size);
        break;
    }
    return 0;
}
