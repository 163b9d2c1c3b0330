// Decoder of the LHA method "lh1": LZ77 over a 4 KiB dictionary. Literals and
// match lengths share one adaptive Huffman tree that is updated after every
// symbol; match positions have a fixed prefix code for their upper 6 bits
// followed by 6 plain bits. The tree lives in the TablePool's memory, which
// no other decoder uses while an lh1 entry runs. Fails only through the bit
// input and the window (ResultDamaged); every bit pattern decodes.
#include <new>

#include "kit/kit.h"
#include "lha/lha_format.h"

namespace {

constexpr int kSymbols = 314;             // 256 literals + 58 lengths (3..60)
constexpr int kNodes = 2 * kSymbols - 1;  // 627
constexpr int kRoot = kNodes - 1;         // 626
constexpr int kLeafBase = kNodes;         // child value of a leaf: 627 + symbol
constexpr uint16_t kFreqLimit = 0x8000;   // root frequency that forces a rebuild
constexpr int kMatchBias = 253;           // length = symbol - 253
constexpr int32_t kDictionary = 4096;
constexpr int32_t kSpaceFill = 4036;  // window bytes 61,500..65,535 are spaces

// The adaptive tree. freq is non-decreasing over nodes 0..626, freq[627] a
// sentinel; child[n] is an inner node's first child (the second is + 1) or
// 627 + symbol for a leaf; parent covers nodes and, from 627 on, symbols.
struct Lh1Tree {
  uint16_t freq[kNodes + 1];
  uint16_t child[kNodes];
  uint16_t parent[kNodes + kSymbols];
};
static_assert(sizeof(Lh1Tree) == 4392, "three arrays of 16-bit numbers");
static_assert(sizeof(Lh1Tree) <= sizeof(g_tablePool), "the tree fits into the TablePool");

// Position prefix code, indexed by the first 8 bits of a position: upper 6
// bits u and the code length L. Canonical over u: u = 0 has 3 bits, 1..3 4,
// 4..11 5, 12..23 6, 24..47 7, 48..63 8. Filled at the first lh1 entry
// rather than stored: 512 bytes of the stub's file for a loop of a few dozen.
struct PositionTables {
  uint8_t upper[256];
  uint8_t length[256];
};

// The number of u values with code length 3, 4, ..., 8.
constexpr uint8_t kPositionCodeCounts[6] = {1, 3, 8, 12, 24, 16};

__attribute__((noinline)) constexpr void FillPositionTables(PositionTables& t) {
  int index = 0;
  int u = 0;
  for (int length = 3; length <= 8; ++length) {
    const int entriesPerU = 1 << (8 - length);
    for (int k = 0; k < kPositionCodeCounts[length - 3]; ++k, ++u) {
      for (int e = 0; e < entriesPerU; ++e, ++index) {
        t.upper[index] = static_cast<uint8_t>(u);
        t.length[index] = static_cast<uint8_t>(length);
      }
    }
  }
}

constexpr PositionTables MakePositionTables() {
  PositionTables t{};
  FillPositionTables(t);
  return t;
}
static_assert(MakePositionTables().upper[255] == 63 && MakePositionTables().length[255] == 8,
              "256 entries filled");
static_assert(MakePositionTables().upper[0x1F] == 0 && MakePositionTables().upper[0x20] == 1,
              "u = 0 takes 32 entries");

PositionTables g_position;  // length[0] is 0 until filled

void BuildInitialTree(Lh1Tree& t) {
  for (int i = 0; i < kSymbols; ++i) {
    t.freq[i] = 1;
    t.child[i] = static_cast<uint16_t>(kLeafBase + i);
    t.parent[kLeafBase + i] = static_cast<uint16_t>(i);
  }
  for (int i = 0, j = kSymbols; j < kNodes; i += 2, ++j) {
    t.freq[j] = static_cast<uint16_t>(t.freq[i] + t.freq[i + 1]);
    t.child[j] = static_cast<uint16_t>(i);
    t.parent[i] = t.parent[i + 1] = static_cast<uint16_t>(j);
  }
  t.freq[kNodes] = 0xFFFF;
  t.parent[kRoot] = 0;
}

// Halves every leaf frequency (rounding up) and rebuilds the inner nodes in
// frequency order.
void Reconstruct(Lh1Tree& t) {
  int j = 0;
  for (int i = 0; i < kNodes; ++i) {
    if (t.child[i] >= kLeafBase) {
      t.freq[j] = static_cast<uint16_t>((t.freq[i] + 1) / 2);
      t.child[j] = t.child[i];
      ++j;
    }
  }
  for (int i = 0, n = kSymbols; n < kNodes; i += 2, ++n) {
    const uint16_t f = static_cast<uint16_t>(t.freq[i] + t.freq[i + 1]);
    int k = n - 1;
    while (k > 0 && f < t.freq[k]) --k;
    ++k;  // after every node of frequency f or less
    for (int m = n; m > k; --m) {
      t.freq[m] = t.freq[m - 1];
      t.child[m] = t.child[m - 1];
    }
    t.freq[k] = f;
    t.child[k] = static_cast<uint16_t>(i);
  }
  for (int i = 0; i < kNodes; ++i) {
    const int k = t.child[i];
    t.parent[k] = static_cast<uint16_t>(i);
    if (k < kLeafBase) t.parent[k + 1] = static_cast<uint16_t>(i);
  }
}

// Counts symbol c once more and restores the frequency order by swapping
// each raised node with the last node still below its new frequency.
void Update(Lh1Tree& t, int c) {
  if (t.freq[kRoot] == kFreqLimit) Reconstruct(t);
  int n = t.parent[kLeafBase + c];
  do {
    const uint16_t k = ++t.freq[n];
    if (k > t.freq[n + 1]) {
      int l = n + 1;
      while (t.freq[l] < k) ++l;  // ends at the sentinel at the latest
      --l;
      t.freq[n] = t.freq[l];
      t.freq[l] = k;
      const int i = t.child[n];
      t.parent[i] = static_cast<uint16_t>(l);
      if (i < kLeafBase) t.parent[i + 1] = static_cast<uint16_t>(l);
      const int j = t.child[l];
      t.child[l] = static_cast<uint16_t>(i);
      t.parent[j] = static_cast<uint16_t>(n);
      if (j < kLeafBase) t.parent[j + 1] = static_cast<uint16_t>(n);
      t.child[n] = static_cast<uint16_t>(j);
      n = l;
    }
    n = t.parent[n];
  } while (n != 0);
}

int DecodeSymbol(Lh1Tree& t) {
  int n = t.child[kRoot];
  while (n < kLeafBase) n = t.child[n + static_cast<int>(GetBits(1))];
  const int c = n - kLeafBase;
  Update(t, c);
  return c;
}

// A 12-bit position: the prefix spelled in the first L bits of an 8-bit
// read, then L - 2 more bits; the low 6 bits are what follows the prefix.
int32_t DecodePosition() {
  const uint32_t b = GetBits(8);
  const int length = g_position.length[b];
  const uint32_t e = GetBits(length - 2);
  const uint32_t low = ((b << (length - 2)) | e) & 0x3F;
  return static_cast<int32_t>(g_position.upper[b]) * 64 + static_cast<int32_t>(low);
}

}  // namespace

void DecodeLh1(int64_t uncompressedSize) {
  WindowBegin(uncompressedSize, true);
  if (g_position.length[0] == 0) FillPositionTables(g_position);
  for (int32_t i = kWindowSize - kSpaceFill; i < kWindowSize; ++i) g_windowBuffer[i] = 0x20;
  static_assert(kSpaceFill < kDictionary, "distances past the fill reach older bytes");
  Lh1Tree& t = *new (static_cast<void*>(g_tablePool)) Lh1Tree;
  BuildInitialTree(t);
  for (;;) {
    const int c = DecodeSymbol(t);
    if (c < 256) {
      WindowPutByte(static_cast<unsigned char>(c));
    } else {
      WindowCopyMatch(DecodePosition() + 1, c - kMatchBias);
    }
  }
}
