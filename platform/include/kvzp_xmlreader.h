/* XML reader of the platform layer (KVZPXMLReaderLib.9.1.so): reads records
 * of an XML file keyed by a search element and hands out the texts of chosen
 * child elements as UTF-16.
 *
 * A record is any element that has a direct child named as the search
 * element; that child's text (blanks around it ignored) is the record's
 * decimal key. The record's fields are its direct children; a field's text is
 * all character data inside it. The first record of a key and the first field
 * of a name win.
 *
 * The reader is process-wide and its calls are serialized. Calling order:
 * KVZPXmlCreate, KVZPXmlSetFileName, KVZPXmlSetSearchElement, KVZPXmlInit
 * (reads the file once), then any number of queries (KVZPXmlSetFetchElements,
 * KVZPXmlSetReturnCode, KVZPXmlRead), and KVZPXmlTerm. Every call answers 0 on
 * success, else the code of the block 1251-1259 named beside it. */
#ifndef KVZP_XMLREADER_H
#define KVZP_XMLREADER_H

#include <stdint.h>
#include "kvzp_ctrlblk.h"
#include "kvzp_export.h"

KVZP_BEGIN_C

enum {
  KVZP_XML_RC_CREATE = 1251,
  KVZP_XML_RC_FILE_NAME = 1252,
  KVZP_XML_RC_SEARCH_ELEMENT = 1254,
  KVZP_XML_RC_FETCH_ELEMENTS = 1255,
  KVZP_XML_RC_INIT = 1256,
  KVZP_XML_RC_RETURN_CODE = 1257,
  KVZP_XML_RC_READ = 1258,
  KVZP_XML_RC_TERM = 1259
};

/* Units of a field value handed out, without the terminator. */
#define KVZP_XML_MAX_VALUE_CHARS 512
/* Units of an element name, with the terminator. */
#define KVZP_XML_NAME_CHARS 51

/* One fetch element (1128 bytes); callers pass an array of them. */
typedef struct KVZP_XML_FETCH_ELEMENT {
  KVZP_WCHAR szName[KVZP_XML_NAME_CHARS];            /* terminated element name */
  KVZP_WCHAR szValue[KVZP_XML_MAX_VALUE_CHARS + 1];  /* filled by KVZPXmlRead */
} KVZP_XML_FETCH_ELEMENT;

/* Starts a new, empty reader (an existing one is ended first). 1251. */
KVZP_EXPORT int KVZPXmlCreate(void);
/* Terminated UTF-16 path of the file; the reader keeps a copy. 1252. */
KVZP_EXPORT int KVZPXmlSetFileName(const KVZP_WCHAR* pwszFileName);
/* Terminated UTF-16 name of the key element; the reader keeps a copy. 1254. */
KVZP_EXPORT int KVZPXmlSetSearchElement(const KVZP_WCHAR* pwszElement);
/* Reads and checks the whole file. A file that is missing, not a regular
 * file, not well-formed, or that declares entities answers 1256. */
KVZP_EXPORT int KVZPXmlInit(void);
/* The array that KVZPXmlRead fills; it must stay valid until the read. Each
 * name must be terminated within its 51 units. 1255. */
KVZP_EXPORT int KVZPXmlSetFetchElements(KVZP_XML_FETCH_ELEMENT* pElements, int32_t iCount);
/* The key to look for. 1257. */
KVZP_EXPORT int KVZPXmlSetReturnCode(int32_t iReturnCode);
/* Fills the value of every fetch element from the record of the key: the
 * field's text cut to at most 512 units (never inside a surrogate pair) and
 * terminated; empty when the record lacks the field. No record: 1258 and the
 * values are left as they were. */
KVZP_EXPORT int KVZPXmlRead(void);
/* Ends the reader and frees what it holds; 0 also when none exists. */
KVZP_EXPORT int KVZPXmlTerm(void);

KVZP_END_C

#endif
