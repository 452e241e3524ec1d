/* Export marker for the few names each shared object makes public. */
#ifndef KVZP_EXPORT_H
#define KVZP_EXPORT_H

#define KVZP_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
#define KVZP_EXTERN_C extern "C"
#define KVZP_BEGIN_C extern "C" {
#define KVZP_END_C }
#else
#define KVZP_EXTERN_C
#define KVZP_BEGIN_C
#define KVZP_END_C
#endif

#endif
