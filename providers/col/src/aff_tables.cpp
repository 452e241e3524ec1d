// Fixed tables of the affinity provider. Every masked value depends on them:
// they must never change once data has been masked (the golden vectors of
// the tests pin them).
#include "aff_internal.h"

const char AffDigitOrder[10] = {'0', '6', '2', '4', '9', '7', '5', '3', '8', '1'};

const char AffAlphabet[26] = {'o', 'i', 'x', 'r', 'm', 'd', 'z', 'a', 'q', 'h', 'k', 'e', 'f',
                              'c', 'n', 't', 'l', 'u', 'y', 'p', 'v', 'j', 'g', 'w', 's', 'b'};

// All 24 orders of four positions; the first six keep position 3 in place.
const uint8_t AffPermutations[24][4] = {
    {2, 0, 1, 3}, {0, 1, 2, 3}, {1, 2, 0, 3}, {1, 0, 2, 3}, {2, 1, 0, 3}, {0, 2, 1, 3},
    {3, 0, 1, 2}, {0, 1, 3, 2}, {1, 3, 0, 2}, {0, 2, 3, 1}, {2, 3, 1, 0}, {0, 3, 1, 2},
    {0, 3, 2, 1}, {3, 0, 2, 1}, {2, 0, 3, 1}, {1, 0, 3, 2}, {1, 2, 3, 0}, {1, 3, 2, 0},
    {2, 1, 3, 0}, {3, 1, 0, 2}, {3, 1, 2, 0}, {3, 2, 0, 1}, {2, 3, 0, 1}, {3, 2, 1, 0}};

const uint16_t AffRowSteps24[4] = {7, 13, 5, 19};
const uint16_t AffRowSteps6[2] = {1, 5};
const uint8_t AffNibbleRows[4] = {5, 13, 19, 11};
const uint8_t AffNibbleOrder[16] = {15, 8, 5, 1, 9, 3, 13, 6, 2, 14, 0, 7, 10, 4, 11, 12};

// Indexed by a character code minus 97: lower-case letters of ASCII
// (97-122) and of EBCDIC (129-137, 145-153, 162-169) give their alphabet
// position, everything else 99.
const uint8_t AffLetterIndex[73] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,  // 97-115
    19, 20, 21, 22, 23, 24, 25,                                                  // 116-122
    99, 99, 99, 99, 99, 99,                                                      // 123-128
    0,  1,  2,  3,  4,  5,  6,  7,  8,                                           // 129-137
    99, 99, 99, 99, 99, 99, 99,                                                  // 138-144
    9,  10, 11, 12, 13, 14, 15, 16, 17,                                          // 145-153
    99, 99, 99, 99, 99, 99, 99, 99,                                              // 154-161
    18, 19, 20, 21, 22, 23, 24, 25};                                             // 162-169

const int32_t AffSeedStart = 0x5c3560f5;
