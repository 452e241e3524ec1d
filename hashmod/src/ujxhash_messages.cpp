// The hash module's own message table and mod_get_message.
#include <string.h>

#include <string>

#include "kvzp_hashmod.h"

namespace {

// One message record. Find looks it up by id; number and severity build the visible prefix.
// Explanation and response build the body, and an empty string adds nothing of its own.
struct HashMessage {
  int32_t id;
  const char* number;
  // Either 'E' or 'I' in this table. Only 'E' records get kErrorAction in the body.
  char severity;
  const char* text;
  const char* explanation;
  const char* response;
};

// Written to the source buffer for every id found in the table.
const char kSource[] = "KVZP Hash Library";
// Placed on its own line between explanation and response, for 'E' records only.
const char kErrorAction[] = "Hash library will exit with an error.";

// Sorted by id.
const HashMessage kMessages[] = {
    {8131, "4250", 'E', "Failed to get the function pointer for exit method init.",
     "Could not get the function pointer for the init method that is part of the hash exit.",
     "Check whether the init method has been exported by the hash exit."},
    {8132, "4251", 'E', "Failed to get the function pointer for exit method get_key.",
     "Could not get the function pointer for the get_key method that is part of the hash exit.",
     "Check whether the get_key method has been exported by the hash exit."},
    {8133, "4252", 'E', "Failed to get the function pointer for exit method term.",
     "Could not get the function pointer for the term method that is part of the hash exit.",
     "Check whether the term method has been exported by the hash exit."},
    {8134, "4253", 'E', "The hash exit was not found.", "The hash exit could not be loaded.",
     "Check whether the hash exit is present in the installation directory."},
    {8135, "4254", 'E', "Hash exit initialization failed due to an internal error.",
     "The hash exit failed to initialize due to an internal error.", "Check the hash exit implementation."},
    {8136, "4255", 'E', "An empty key was returned by the hash exit.",
     "The hash exit returned an empty key possibly due to an internal error.", "Check the hash exit implementation."},
    {8137, "4256", 'E', "Failed to retrieve a key from the hash exit.",
     "A key could not be retrieved from the hash exit due to an internal error.",
     "Check the hash exit implementation."},
    {8138, "4257", 'E', "Failed to allocate memory for hash internal structures due to insufficient memory.",
     "Failed to allocate memory for hash internal structures due to insufficient memory.",
     "Check the memory available for the process."},
    {8139, "4258", 'E', "Seed parameter was specified with a value HMAC but the hash exit was not found.",
     "A hash exit must be present in the installation directory when seed parameter is specified with a value HMAC.",
     "Check whether the hash exit is present in the installation directory."},
    {8140, "4259", 'E', "Seed parameter was specified with a value HMAC but the hash exit returned error code NO_KEY.",
     "A hash exit must be present in the installation directory and return a key when seed parameter is specified "
     "with a value HMAC.",
     "Check the hash exit implementation."},
    {8141, "4260", 'E', "The parameter value supplied has an invalid length.",
     "The supplied parameter value must have a length greater than 0.", "Provide a valid parameter value."},
    {8142, "4261", 'E', "Failed to lock the hash mutex.", "Failed to lock the hash mutex due to an internal error.", ""},
    {8143, "4262", 'E', "Failed to unlock the hash mutex.", "Failed to unlock the hash mutex due to an internal error.",
     ""},
    {8144, "4263", 'E', "The hash control block base node is null.",
     "The hash control block base node is null possibly due to an internal error.", ""},
    {8145, "4264", 'E', "The supplied service token is invalid.", "The supplied service token is invalid.",
     "Provide a valid service token."},
    {8146, "4265", 'E', "The supplied msg_id was not found.",
     "The supplied msg_id was not found in the list of valid identifiers.", ""},
    {8147, "4266", 'E', "The SHA-256 init method failed with an internal error.",
     "The SHA-256 init method failed due to an internal error.", ""},
    {8148, "4267", 'E', "The SHA-256 update method failed with an internal error.",
     "The SHA-256 update method failed due to an internal error.", ""},
    {8149, "4268", 'E', "The SHA-256 final method failed with an internal error.",
     "The SHA-256 final method failed due to an internal error.", ""},
    {8150, "4269", 'I', "The hash algorithm will be invoked with the key supplied by the hash exit.", "", ""},
    {8151, "4270", 'I', "The hash algorithm will be invoked with the supplied seed as key.", "", ""},
    {8152, "4271", 'I', "The hash algorithm will be invoked without a key.", "", ""},
};
// The static_assert pins the table at 22 records, so adding or removing a record must also change
// the count.
constexpr int kCount = static_cast<int>(sizeof kMessages / sizeof kMessages[0]);
static_assert(kCount == 22, "22 records");

// Binary search that relies on kMessages staying sorted ascending by id with no duplicates; an id
// outside the table, such as 8130 or 8153, gives nullptr. For 8142: mid 10 holds 8141, so lo
// becomes 11; mid 16 holds 8147, so hi becomes 15; mid 13 holds 8144, so hi becomes 12; mid 11
// holds 8142 and is returned.
const HashMessage* Find(int32_t id) {
  int lo = 0, hi = kCount - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    if (kMessages[mid].id == id) return &kMessages[mid];
    if (kMessages[mid].id < id) lo = mid + 1;
    else hi = mid - 1;
  }
  return nullptr;
}

// Copies an ASCII part into a caller's UTF-16 buffer of `bytes`, cut to
// bytes / 2 - 1 characters (and to the part's own room) and terminated.
void Put(KVZP_WCHAR* out, int32_t bytes, int32_t maxBytes, const std::string& part) {
  // A null buffer or one under 2 bytes is left untouched, since not even the two-byte terminator
  // fits.
  if (out == nullptr || bytes < 2) return;
  // Counts the characters that fit before the terminator, taken from the smaller of the caller's
  // size and the part's ceiling; an odd size rounds down. A 10-byte buffer gives 10 / 2 - 1 = 4
  // characters, so the text becomes "UJX4". A 2- or 3-byte buffer gives 0 and receives only the
  // terminator.
  size_t room = static_cast<size_t>((bytes < maxBytes ? bytes : maxBytes) / 2 - 1);
  size_t n = part.size() < room ? part.size() : room;
  // Widening through unsigned char keeps a byte of 0x80 or above from being sign-extended into the
  // UTF-16 unit.
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<KVZP_WCHAR>(static_cast<unsigned char>(part[i]));
  out[n] = 0;
}

}  // namespace

// Copies source, text and body into the caller's UTF-16 buffers, each cut to its own size. A null
// request or buffer block returns KVZP_HASH_RC_BAD_LENGTH and an unknown id returns
// KVZP_HASH_RC_NO_MESSAGE; on these no buffer is written.
extern "C" int mod_get_message(EMSG* request) {
  if (request == nullptr) return KVZP_HASH_RC_BAD_LENGTH;
  // When an entry is attached, the id comes from it and the request's own returnCode is ignored.
  int32_t id = request->pEntry != nullptr ? request->pEntry->returnCode : static_cast<int32_t>(request->returnCode);
  const HashMessage* m = Find(id);
  if (m == nullptr) return KVZP_HASH_RC_NO_MESSAGE;
  // A multibyte request still returns 0 but leaves every buffer as it was.
  if (request->outputForm == KVZP_ENC_MULTIBYTE) return 0;  // only UTF-16 buffers are served
  auto* buffers = static_cast<KVZP_MSG_BUFFERS_W*>(request->pBuffers);
  if (buffers == nullptr) return KVZP_HASH_RC_BAD_LENGTH;
  // Record 8142 gives "UJX4261E: Failed to lock the hash mutex.".
  std::string text = std::string("UJX") + m->number + m->severity + ": " + m->text;
  std::string body = m->explanation;
  // The newline follows only a nonempty explanation, so an 'I' record with empty explanation and
  // response yields an empty body.
  if (!body.empty()) body += '\n';
  // This line keeps its newline even when the response is empty, so the body of 8142 ends in a
  // newline.
  if (m->severity == 'E') body += std::string(kErrorAction) + '\n';
  body += m->response;
  // Each part is cut on its own, so a buffer too small for one part does not stop the others from
  // being written.
  Put(buffers->pSource, buffers->sourceBytes, KVZP_MSG_SOURCE_BYTES, kSource);
  Put(buffers->pText, buffers->textBytes, KVZP_MSG_TEXT_BYTES, text);
  Put(buffers->pBody, buffers->bodyBytes, KVZP_MSG_BODY_BYTES, body);
  return 0;
}
