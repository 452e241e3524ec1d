// CKvzpMutex: a small lock over the OS services mutex. A static instance is
// the process-wide lock of the file that holds it.
#ifndef CKVZPMUTEX_H
#define CKVZPMUTEX_H

#include "kvzp_os.h"

class CKvzpMutex {
 public:
  CKvzpMutex() { m_lastError = KVZPCreateMutex(&m_handle); }
  virtual ~CKvzpMutex() {
    int rc = Close();
    if (rc != 0) m_lastError = rc;
  }
  CKvzpMutex(const CKvzpMutex&) = delete;
  CKvzpMutex& operator=(const CKvzpMutex&) = delete;

  int Lock() { return m_lastError != 0 ? m_lastError : KVZPLockMutex(&m_handle, 0); }
  int Unlock() { return KVZPUnlockMutex(&m_handle); }
  int Close() {
    if (m_closed) return 0;
    int rc = KVZPDestroyMutex(&m_handle);
    if (rc != 0) return rc;
    m_closed = 1;
    return 0;
  }
  int GetError() const { return m_lastError; }
  void SetError(int rc) { m_lastError = rc; }

 private:
  KVZP_MUTEX m_handle = nullptr;
  int m_lastError = 0;
  unsigned char m_closed = 0;
};

#endif
