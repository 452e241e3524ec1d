# Generates the lexer and parser from KVZP.g and checks the token numbers.
#
# Inputs: ANTLR3 (the tool), GRAMMAR (KVZP.g), VOCAB (KVZPVocab.tokens),
# OUT_DIR (where the generated files go).
#
# The grammar is copied into OUT_DIR and generated there, so the generated
# code records OUT_DIR/KVZP.g as its grammar file.  The KVZP.tokens that the
# tool writes must hold exactly the names and numbers of VOCAB; otherwise the
# generated files are removed and the step fails.  TokenNameTable is written
# from VOCAB into kvzp_token_names.c.

foreach(var ANTLR3 GRAMMAR VOCAB OUT_DIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "KvzpGenerateGrammar: ${var} is not set")
  endif()
endforeach()

set(generated
  ${OUT_DIR}/KVZPLexer.c ${OUT_DIR}/KVZPLexer.h
  ${OUT_DIR}/KVZPParser.c ${OUT_DIR}/KVZPParser.h
  ${OUT_DIR}/KVZP.tokens ${OUT_DIR}/kvzp_token_names.c)

function(kvzp_fail text)
  file(REMOVE ${generated})
  message(FATAL_ERROR "${text}")
endfunction()

file(MAKE_DIRECTORY ${OUT_DIR})
file(REMOVE ${generated})
configure_file(${GRAMMAR} ${OUT_DIR}/KVZP.g COPYONLY)
get_filename_component(vocab_dir ${VOCAB} DIRECTORY)

# The 275-way token decision needs more than the default conversion time.
execute_process(
  COMMAND ${ANTLR3} -Xconversiontimeout 120000 -lib ${vocab_dir} -o ${OUT_DIR} ${OUT_DIR}/KVZP.g
  WORKING_DIRECTORY ${OUT_DIR}
  RESULT_VARIABLE rc
  OUTPUT_VARIABLE out
  ERROR_VARIABLE out)

# The C templates of the tool report harmless "template error" warnings for
# every rule; show everything else.
string(REPLACE "\n" ";" lines "${out}")
set(shown "")
foreach(line IN LISTS lines)
  if(line STREQUAL "" OR line MATCHES "^warning\\(24\\): +template error")
    continue()
  endif()
  string(APPEND shown "${line}\n")
endforeach()
if(NOT shown STREQUAL "")
  message("${shown}")
endif()
if(NOT rc EQUAL 0 OR shown MATCHES "error\\(")
  kvzp_fail("antlr3 failed on ${GRAMMAR}")
endif()

# Reads NAME=number lines into a sorted list "NAME=number;..." (literal
# aliases such as '='=16, which parser rules may add, are left out).
function(kvzp_read_vocab file out_var)
  file(STRINGS ${file} raw)
  set(items "")
  foreach(line IN LISTS raw)
    string(STRIP "${line}" line)
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=([0-9]+)$")
      list(APPEND items "${CMAKE_MATCH_1}=${CMAKE_MATCH_2}")
    endif()
  endforeach()
  list(SORT items)
  set(${out_var} "${items}" PARENT_SCOPE)
endfunction()

kvzp_read_vocab(${VOCAB} expected)
kvzp_read_vocab(${OUT_DIR}/KVZP.tokens actual)
if(NOT expected STREQUAL actual)
  set(missing ${expected})
  list(REMOVE_ITEM missing ${actual})
  set(extra ${actual})
  list(REMOVE_ITEM extra ${expected})
  kvzp_fail("KVZP.tokens differs from ${VOCAB}:\n  expected but not generated: ${missing}\n  generated but not expected: ${extra}")
endif()

# TokenNameTable: every type from 0 to 308 exactly once.
set(names_0 "<invalid>")
set(names_1 "<EOR>")
set(names_2 "<DOWN>")
set(names_3 "<UP>")
foreach(item IN LISTS expected)
  string(REGEX MATCH "^([^=]+)=([0-9]+)$" m "${item}")
  set(type ${CMAKE_MATCH_2})
  if(type LESS 4 OR type GREATER 308 OR DEFINED names_${type})
    kvzp_fail("${VOCAB}: token type ${type} (${CMAKE_MATCH_1}) is out of range or given twice")
  endif()
  set(names_${type} ${CMAKE_MATCH_1})
endforeach()
set(body "")
foreach(type RANGE 0 308)
  if(NOT DEFINED names_${type})
    kvzp_fail("${VOCAB}: token type ${type} has no name")
  endif()
  string(APPEND body "    (pANTLR3_UINT8) \"${names_${type}}\",\n")
endforeach()
file(WRITE ${OUT_DIR}/kvzp_token_names.c
"/* Generated from KVZPVocab.tokens: token names indexed by token type. */
#include \"kvzp_token_names.h\"

pANTLR3_UINT8 TokenNameTable[KVZP_TOKEN_TYPE_COUNT] = {
${body}};
")
