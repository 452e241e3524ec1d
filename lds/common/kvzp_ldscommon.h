// Code both lookup data source libraries share: the connection list with its
// lock, the Connect operands, and the SELECT statement with its name rules.
// C++ only.
#ifndef KVZP_LDSCOMMON_H
#define KVZP_LDSCOMMON_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kvzp_ctrlblk.h"
#include "kvzp_lds.h"
#include "kvzp_os.h"

// ---- Connect operands ----

// One text operand as given: the caller's text, valid during Connect only.
struct KvzpLdsText {
  const KVZP_WCHAR* text = nullptr;
  int32_t units = 0;  // without terminator
};

struct KvzpLdsOperands {
  bool orOperator = false;  // 6672 = 6700
  KvzpLdsText table, user, password, connection, schema;
};

// Walks exactly `count` operand nodes (next pointer, else the adjacent
// element) and takes the ids 6672, 6673 and 6685-6688; a text operand whose
// text is null is skipped. The operator text is " AND " or " OR  ".
void KvzpLdsReadOperands(const OPRI* first, int16_t count, KvzpLdsOperands* out);
const KVZP_WCHAR* KvzpLdsOperatorText(bool orOperator);

// Copies at most maxUnits units of a text into a buffer of maxUnits + 1,
// terminated; answers the units copied.
uint32_t KvzpLdsCopyText(const KvzpLdsText& from, KVZP_WCHAR* to, uint32_t maxUnits);

// Schema, "." and table, or the table alone without a schema, terminated
// (room: both lengths + 2); answers the units written.
uint32_t KvzpLdsQualifiedName(const KVZP_WCHAR* schema, uint32_t schemaUnits, const KVZP_WCHAR* table,
                              uint32_t tableUnits, KVZP_WCHAR* out);

// Overwrites a buffer that held a secret (never optimised away).
void KvzpLdsWipe(void* buffer, size_t bytes);

// What a connection's diagnostics must not show: its connection text, the
// texts KvzpHidePasswords hides in it, and its password. A client's message
// may repeat the connection text, whole or cut short, or a secret; every
// message and trace line of the library goes through Hide first. The texts
// are wiped when cleared.
class KvzpLdsSecrets {
 public:
  KvzpLdsSecrets() = default;
  KvzpLdsSecrets(const KvzpLdsSecrets&) = delete;
  KvzpLdsSecrets& operator=(const KvzpLdsSecrets&) = delete;
  ~KvzpLdsSecrets() { Clear(); }

  // false when memory runs out (nothing is kept then).
  bool Set(const KvzpLdsText& connection, const KvzpLdsText& password);
  void Clear();
  // In a terminated text (UTF-16, or UTF-8 and other ASCII-based sets):
  // each repeat of the connection text, that is the longest start of it
  // found there when it is at least min(its length, 8) characters long, is
  // replaced by the same start of the hidden text (in UTF-8 each hidden
  // character by one '*', so the text may get shorter); then every place
  // that holds one of the secrets is starred.
  void Hide(KVZP_WCHAR* text) const;
  void Hide(char* text) const;

 private:
  std::u16string raw_, shown_;  // the connection text as given and hidden
  std::string raw8_, shown8_;   // the same in UTF-8
  // The bytes of raw8_ and shown8_ before each character of the text, and
  // at its end.
  std::vector<std::pair<size_t, size_t>> marks8_;
  std::vector<std::u16string> wide_;
  std::vector<std::string> narrow_;  // the same in UTF-8
};

// ---- Names in statements ----

// The units of a column's wide name: its byte count read as units, up to the
// first terminator.
int32_t KvzpLdsNameUnits(const FLDI* column);

// A table, schema or column name as it goes into a statement: it is quoted
// as an identifier, or taken as it is when it comes in one pair of double
// quotes already. Refused (false): an empty name, a name holding a quote
// (other than that one pair), a semicolon, a terminator or a comment marker
// ("--", "/*", "*/").
bool KvzpLdsNameAllowed(const KVZP_WCHAR* name, int32_t units);
// The name without the pair of double quotes it may come in (for catalogue
// look-ups); `units` is updated.
const KVZP_WCHAR* KvzpLdsBareName(const KVZP_WCHAR* name, int32_t* units);

// Appends a name quoted as an identifier (as it comes when it comes in one
// pair of double quotes); with foldUpper a name not quoted already is
// written in capitals (a-z), as the database would read it unquoted. false
// when the name is refused (nothing appended).
bool KvzpLdsQuoteName(const KVZP_WCHAR* name, int32_t units, bool foldUpper, std::u16string* out);

// Builds "Select C1,C2 From S.T Where K1<marker><op>K2<marker>" over the
// first row's columns and the search list (null: no Where clause), each
// name quoted (and folded, as KvzpLdsQuoteName). A select-list entry may
// also be one function applied to one name, as max(SEQ) (the name inside is
// quoted). false when a name is refused (the text is then undefined).
// Throws std::bad_alloc when memory runs out.
// With `wrap`, a select-list entry for which wrap(column) answers a text
// is that text with each '@' replaced by the quoted name (an expression
// that reads the column in another form).
bool KvzpLdsBuildSelect(const LFLI* columns, const LFLI* search, const KvzpLdsText& schema,
                        const KvzpLdsText& table, const KVZP_WCHAR* op, const char16_t* marker,
                        std::u16string* out, bool foldUpper = false,
                        const char16_t* (*wrap)(const void* context, const LFLI* column) = nullptr,
                        const void* context = nullptr);

// ---- Numbers compared exactly ----

// A number's exact decimal value: its significant digits (no leading or
// trailing zeros; none for zero) and where the decimal point stands among
// them (digits before it; may be below 0 or beyond the digits).
struct KvzpLdsDecimal {
  bool negative = false;
  std::string digits;
  int64_t point = 0;
};

// Whether a lookup field takes a number (an integer, floating, packed or
// Oracle number type), not a text.
bool KvzpLdsIsNumberField(const LFLI* f);

// White space a database skips around a number's text: SQLite's (blank,
// tab, LF, VT, FF, CR), which takes in every other database's.
inline bool KvzpLdsIsNumberSpace(uint32_t c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// Reads an optional sign, digits with at most one full stop (one digit at
// least), an optional exponent of any size (E or e, a sign, digits; one
// beyond 10^15 counts as 10^15, far beyond every double and NUMBER);
// nothing else. This is every text SQLite reads as a number. false for
// any other text (the decimal is then undefined).
bool KvzpLdsParseDecimal(const char* text, size_t bytes, KvzpLdsDecimal* out);
// The exact value of a finite double (every digit of its binary value).
void KvzpLdsDecimalOfDouble(double x, KvzpLdsDecimal* out);
// Whether two decimals are the same number: the one comparison by which a
// lookup key finds a row.
bool KvzpLdsSameNumber(const KvzpLdsDecimal& a, const KvzpLdsDecimal& b);
// Whether a decimal is exactly the double x (finite).
bool KvzpLdsIsDouble(const KvzpLdsDecimal& d, double x);
// The double a decimal is exactly, if one is (false: none is).
bool KvzpLdsExactDouble(const KvzpLdsDecimal& d, double* x);

// ---- A search value compared as a number ----

// What a key is as a number, for a column whose database stores numbers
// as 64-bit integers and doubles (SQLite): an integer of 64 bits (bound as
// one), a number that is exactly a double (bound as that double: a
// fraction, or a whole number beyond 64 bits), a number no integer and no
// double is (bound as NULL: no row holds it), or no number at all. Bound
// so, the database finds exactly the rows that hold the key's number: it
// compares integers and doubles by their exact values. A kText key is a
// text no database reads as a number either (the reader takes every form
// SQLite takes, see KvzpLdsParseDecimal): it alone may be bound as text.
enum class KvzpLdsKeyNumber { kText, kInteger, kDouble, kNotHeld };

// How a key's text is read: as the decimal it writes, or as the double or
// float it is the text of (a DOUBLE or FLOAT key: its own binary value,
// not its rounded digits).
enum class KvzpLdsKeyForm { kDecimal, kDouble, kFloat };

// Reads `bytes` bytes of single-byte text (or `bytes` / 2 UTF-16 units when
// `wide`), of any length, white space before and after it aside
// (KvzpLdsIsNumberSpace: a padded CHAR key, a tab or a line end). *integer
// is the value of a kInteger, *real that of a kDouble. The one decision
// both data sources and the lookup's floating columns take on a key.
KvzpLdsKeyNumber KvzpLdsReadKeyNumber(const void* text, int32_t bytes, bool wide, int64_t* integer, double* real,
                                      KvzpLdsKeyForm form = KvzpLdsKeyForm::kDecimal);

// The exact text a real read from a number column is handed on as, into a
// buffer of `room` bytes (terminator included): its plain digits when
// they fit, else its significant digits with an exponent when they fit,
// else a text no integer, packed or Oracle number field takes (a fraction
// far below any such field's digits), which fails the cell as a number the
// field cannot hold. Answers the bytes written without the terminator, or
// -1 (nothing written) when room is below 10 or x is no finite number.
int32_t KvzpLdsExactRealText(double x, char* out, int32_t room);

// ---- The connection list ----

// A process-wide list of connection entries (Entry has `int32_t handle` and
// `Entry* prev, *next`), guarded by one lock of the OS services library.
// EnvInit and EnvTerm are counted: the lock is made by the first EnvInit and
// destroyed by the EnvTerm that matches it, so a lock in use is never
// replaced. An index by handle finds an entry in constant time however many
// the list holds; when the index cannot grow (no memory) it is dropped and
// entries are found by a walk of the list until the list is empty again.
template <typename Entry>
class KvzpLdsList {
 public:
  int EnvInit() {
    std::lock_guard<std::mutex> g(init_);
    if (users_ == 0) {
      int rc = KVZPCreateMutex(&mutex_);
      if (rc != 0) return rc;
    }
    ++users_;
    return 0;
  }

  // connectionsOpen is the library's code for connections left behind.
  int EnvTerm(int connectionsOpen) {
    std::lock_guard<std::mutex> g(init_);
    if (users_ > 1) {
      --users_;
      return 0;
    }
    if (head_.load() != nullptr) return connectionsOpen;
    int rc = KVZPDestroyMutex(&mutex_);
    if (rc == 0) users_ = 0;
    return rc;
  }

  int Lock() { return KVZPLockMutex(&mutex_, 0); }
  void Unlock() { KVZPUnlockMutex(&mutex_); }
  bool Empty() const { return head_.load() == nullptr; }

  // Under the lock: the handle the next entry gets.
  int32_t NextHandle() const { return tail_ != nullptr ? tail_->handle + 1 : KVZP_LDS_FIRST_HANDLE; }
  // Under the lock: links an entry at the tail.
  void Append(Entry* e) {
    e->prev = tail_;
    e->next = nullptr;
    if (tail_ != nullptr)
      tail_->next = e;
    else
      head_.store(e);
    tail_ = e;
    if (indexed_) {
      try {
        index_[e->handle] = e;
      } catch (...) {  // no memory: found by the walk from now on
        DropIndex();
      }
    }
  }
  // Under the lock: unlinks an entry wherever it stands.
  void Unlink(Entry* e) {
    if (e->prev != nullptr)
      e->prev->next = e->next;
    else
      head_.store(e->next);
    if (e->next != nullptr)
      e->next->prev = e->prev;
    else
      tail_ = e->prev;
    e->prev = e->next = nullptr;
    if (indexed_) {
      auto at = index_.find(e->handle);
      if (at != index_.end() && at->second == e) index_.erase(at);
    }
    if (head_.load() == nullptr) {
      index_.clear();
      indexed_ = true;
    }
  }
  // Under the lock: the entry of a handle, or null.
  Entry* Find(int32_t handle) const {
    if (indexed_) {
      auto at = index_.find(handle);
      return at != index_.end() ? at->second : nullptr;
    }
    for (Entry* e = head_.load(); e != nullptr; e = e->next)
      if (e->handle == handle) return e;
    return nullptr;
  }

  // Disconnect: emptyCode for an empty list (before the lock), the lock's
  // code, notFoundCode for an unknown handle; else end(entry) closes the
  // connection and frees the entry once it is unlinked, under the lock.
  template <typename End>
  int Remove(int32_t handle, int emptyCode, int notFoundCode, End end) {
    if (Empty()) return emptyCode;
    int rc = Lock();
    if (rc != 0) return rc;
    Entry* e = Find(handle);
    if (e != nullptr) {
      Unlink(e);
      end(e);
    }
    Unlock();
    return e != nullptr ? 0 : notFoundCode;
  }

  // Finds an entry as GetData, CloseFetch and GetColInfo do: emptyCode for
  // an empty list, the lock's code, notFoundCode for an unknown handle.
  int Lookup(int32_t handle, Entry** found, int emptyCode, int notFoundCode) {
    *found = nullptr;
    if (Empty()) return emptyCode;
    int rc = Lock();
    if (rc != 0) return rc;
    *found = Find(handle);
    Unlock();
    return *found != nullptr ? 0 : notFoundCode;
  }

 private:
  void DropIndex() {
    indexed_ = false;
    std::unordered_map<int32_t, Entry*>().swap(index_);
  }

  std::mutex init_;
  int users_ = 0;
  KVZP_MUTEX mutex_ = nullptr;
  std::atomic<Entry*> head_{nullptr};
  Entry* tail_ = nullptr;
  // Every entry of the list by its handle while indexed_.
  std::unordered_map<int32_t, Entry*> index_;
  bool indexed_ = true;
};

#endif
