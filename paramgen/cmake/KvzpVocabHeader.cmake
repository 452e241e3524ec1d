# Writes a C header of token-type numbers from the lexer's vocabulary file,
# so that the parameter generator switches on the numbers the parser uses.
#
# Inputs: VOCAB (KVZPVocab.tokens, NAME=number lines), OUT (the header).
# Names that begin with KVZP_PARSER_ keep their name; the others (INTEGER,
# COMMA, the letter fragments ...) get the prefix KVZP_VOCAB_.

foreach(var VOCAB OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "KvzpVocabHeader: ${var} is not set")
  endif()
endforeach()

file(STRINGS ${VOCAB} lines)
set(body "")
set(count 0)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=([0-9]+)$")
    continue()
  endif()
  set(name ${CMAKE_MATCH_1})
  set(number ${CMAKE_MATCH_2})
  if(NOT name MATCHES "^KVZP_PARSER_")
    set(name "KVZP_VOCAB_${name}")
  endif()
  string(APPEND body "#define ${name} ${number}\n")
  math(EXPR count "${count} + 1")
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "KvzpVocabHeader: no token types in ${VOCAB}")
endif()

set(text "/* Generated from KVZPVocab.tokens: do not edit. */\n")
string(APPEND text "#ifndef KVZP_PG_VOCAB_H\n#define KVZP_PG_VOCAB_H\n\n${body}\n#endif\n")
file(WRITE ${OUT} "${text}")
