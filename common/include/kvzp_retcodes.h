/* Return codes that several libraries answer with, one name each (their
 * messages are in the catalogue). Compiles as C and as C++. */
#ifndef KVZP_RETCODES_H
#define KVZP_RETCODES_H

#define KVZP_RC_NO_ERRORS 72       /* the thread has no error list, or an empty one */
#define KVZP_RC_INVALID_VERSION 96 /* "Invalid structure version": a caller's record is too old */
#define KVZP_RC_INSTANCE_BUSY 113  /* the instance is serving another call */
#define KVZP_RC_TRUNCATED 1609     /* "Data was truncated while being copied": the destination is too small */
#define KVZP_RC_MSG_NOT_FOUND 7189 /* no catalogue record for the code */

#endif
