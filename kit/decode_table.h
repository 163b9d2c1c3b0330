// Decode tables for canonical prefix codes, built into one fixed pool, and
// the one way to look a code up in them.
//
// A look-up indexes a root table with the next rootWidth bits of the stream
// (in the stream's bit order). The entry found says what those bits are:
//
//   op                     meaning                          bits     value
//   kOpSymbolLow (16)      a simple symbol below 256        code's   symbol
//   kOpSymbolHigh (15)     a simple symbol of 256 or more   code's   symbol
//   0 .. 14                a symbol with op extra bits      code's   base value
//                          (only codes built with a base table)
//   kOpLinkBase + j (17..) a link: a sub-table of j bits    root     sub-table's
//                          follows                          width    pool index
//   kOpInvalid (99)        a code no symbol has (the padding of an
//                          incomplete code); every decoder refuses it
//
// `bits` is how many of the looked-at bits the entry consumes at its level;
// a link consumes its whole table's width and the sub-table is indexed with
// the next j bits. A code without any symbol builds one entry {0, 0, 0}:
// symbol 0 that consumes nothing.
#pragma once

#include <cstdint>

#include "kit/host.h"

struct DecodeEntry {
  int16_t op;
  int16_t bits;
  uint32_t value;
};
static_assert(sizeof(DecodeEntry) == 8, "DecodeEntry is 8 bytes");

constexpr int16_t kOpSymbolLow = 16;
constexpr int16_t kOpSymbolHigh = 15;
// A link's op is kOpLinkBase + j for a sub-table of j >= 1 bits, so the base
// may share its value with the highest symbol op: every op above it is a
// link (or kOpInvalid), which is the one test the resolver makes.
constexpr int16_t kOpLinkBase = kOpSymbolLow;
constexpr int16_t kOpInvalid = 99;
static_assert(kOpSymbolHigh < kOpLinkBase && kOpSymbolLow <= kOpLinkBase,
              "every symbol op lies at or below the link base");
static_assert(kOpInvalid > kOpLinkBase + 16, "no link of up to 16 bits reads as invalid");

constexpr int kTablePoolSize = 4000;
extern DecodeEntry g_tablePool[kTablePoolSize];
extern int32_t g_tablePoolNext;

// Frees every table: the next build starts at pool index 0. Tables live for
// one block (inflate, LHA/ARJ) or one entry (explode).
inline void ResetTablePool() { g_tablePoolNext = 0; }

// How a code's lengths may leave patterns unused. Complete: every pattern
// has a symbol (a single code of length 1 is allowed to stand alone); any
// other gap is damage. IncompleteAllowed: the gaps become kOpInvalid
// entries (inflate's distance code).
enum class CodeCompleteness { Complete, IncompleteAllowed };

// The order in which the stream sends a code's bits, and so how the tables
// are indexed. MsbFirst: the first code bit is the index's highest (LHA,
// ARJ). LsbFirst: the first code bit is the index's lowest (inflate,
// explode).
enum class BitOrder { MsbFirst, LsbFirst };

// Plain: the stream sends the canonical codes. Complemented: it sends every
// code bit inverted (explode); the tables are indexed with the bits as sent.
enum class CodeBits { Plain, Complemented };

// Builds the tables for a canonical prefix code of n lengths (0: no code,
// at most 16) and returns the pool index of the root table. *rootWidth is
// the wanted root width in and the used width out (clamped to the shortest
// and longest code; 0 when no symbol has a code). Symbols below s are
// simple (op 16 or 15); symbol t >= s has op extra[t - s] and value
// base[t - s] (base and extra may be null when s >= n). Leaves with
// kResultDamaged on bad lengths, on gaps the completeness forbids and when
// the pool is full.
int32_t BuildDecodeTable(const int32_t* lengths, int n, int s, const uint16_t* base,
                         const uint8_t* extra, int* rootWidth, CodeCompleteness completeness,
                         BitOrder order, CodeBits codeBits);
uint32_t ReverseBits(uint32_t value, int count);

// The tables BuildDecodeTable makes for a complete code read most
// significant bit first whose n symbols are all simple (a single code of
// length 1 may stand alone), but with a root of exactly rootWidth bits
// (codes shorter than the root repeated, as if widened), built in
// consecutive index ranges instead of a bit-reversed walk: the literal/length
// code of LHA and ARJ blocks, built for every block. Needs the longest code
// within twice the root width (one level of sub-tables). Same failures.
int32_t BuildMsbFirstTable(const int32_t* lengths, int n, int rootWidth);

// The rest of a look-up whose root entry is e: follows the links (refusing
// an invalid entry), consumes the code and returns the symbol's entry. The
// bit source has Peek(n), the next n bits as a table index in its bit order,
// and Skip(n); the one resolver of every decoder, whatever its bit order.
template <class Bits>
__attribute__((always_inline)) inline DecodeEntry ResolveEntry(const DecodeEntry* pool,
                                                               DecodeEntry e, Bits& in) {
  while (e.op > kOpLinkBase) {
    SFX_CHECK(e.op != kOpInvalid);
    in.Skip(e.bits);
    e = pool[static_cast<int32_t>(e.value) + static_cast<int32_t>(in.Peek(e.op - kOpLinkBase))];
  }
  in.Skip(e.bits);
  return e;
}
