/* The mark of a built-in provider library: a section of its file holding
 * "KVZP built-in provider " and the library code. The framework reads it
 * from the file, without loading the library, to refuse a built-in library
 * named as a user-written one: the two take blocks of different types.
 * The mark is no exported name. */
#ifndef KVZP_BUILTINMARK_H
#define KVZP_BUILTINMARK_H

#define KVZP_BUILTIN_MARK_SECTION ".kvzp.builtin"
#define KVZP_BUILTIN_MARK_PREFIX "KVZP built-in provider "

/* Once in each built-in provider library, at file scope; `code` is the
 * library code as a string literal ("DSWAP"). */
#define KVZP_BUILTIN_PROVIDER_MARK(code)                                                           \
  __attribute__((used, section(KVZP_BUILTIN_MARK_SECTION))) static const char kvzpBuiltinMark[] = \
      KVZP_BUILTIN_MARK_PREFIX code

#endif
