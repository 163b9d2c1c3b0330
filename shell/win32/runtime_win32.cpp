// The few C library routines the stubs use, since a stub links no C runtime
// (Windows 95 has no dependable one, and a private copy would cost more
// than the whole program). The compiler also emits calls to memcpy, memmove
// and memset for struct copies and zeroing, so these must exist by these
// names. Built with -ffreestanding -fno-tree-loop-distribute-patterns so the
// loops below are never turned back into calls to themselves.
#if !defined(_WIN32)
#error "runtime_win32.cpp belongs to the Windows stubs only"
#endif

#include <cstddef>
#include <cstdint>

extern "C" {

// The C library's declarations, which a freestanding build does not take
// from <cstring>.
void* memcpy(void* dst, const void* src, size_t n);
void* memmove(void* dst, const void* src, size_t n);
void* memset(void* dst, int c, size_t n);
int memcmp(const void* a, const void* b, size_t n);
size_t strlen(const char* s);
int strcmp(const char* a, const char* b);

// memcpy, memmove and memset move four bytes per step (the decoders' long
// matches, runs and stored pieces pass through them), then the last bytes
// one by one. The word accesses may be unaligned, which every x86 allows.
typedef uint32_t __attribute__((may_alias, aligned(1))) UnalignedWord;

void* memcpy(void* dst, const void* src, size_t n) {
  auto* d = static_cast<unsigned char*>(dst);
  auto* s = static_cast<const unsigned char*>(src);
  for (; n >= 4; n -= 4, d += 4, s += 4)
    *reinterpret_cast<UnalignedWord*>(d) = *reinterpret_cast<const UnalignedWord*>(s);
  while (n-- != 0) *d++ = *s++;
  return dst;
}

// Overlap-safe: copies backwards when the destination lies above the source.
// Each word is loaded whole before it is stored, and a store reaches no byte
// that a later load still needs: forwards, it ends below the next load's
// start as the destination lies below the source; backwards, it starts above
// the next load's end.
void* memmove(void* dst, const void* src, size_t n) {
  auto* d = static_cast<unsigned char*>(dst);
  auto* s = static_cast<const unsigned char*>(src);
  if (d <= s || d >= s + n) {
    for (; n >= 4; n -= 4, d += 4, s += 4)
      *reinterpret_cast<UnalignedWord*>(d) = *reinterpret_cast<const UnalignedWord*>(s);
    while (n-- != 0) *d++ = *s++;
  } else {
    d += n;
    s += n;
    for (; n >= 4; n -= 4) {
      d -= 4;
      s -= 4;
      *reinterpret_cast<UnalignedWord*>(d) = *reinterpret_cast<const UnalignedWord*>(s);
    }
    while (n-- != 0) *--d = *--s;
  }
  return dst;
}

void* memset(void* dst, int value, size_t n) {
  auto* d = static_cast<unsigned char*>(dst);
  const uint32_t word = static_cast<unsigned char>(value) * 0x01010101u;
  for (; n >= 4; n -= 4, d += 4) *reinterpret_cast<UnalignedWord*>(d) = word;
  while (n-- != 0) *d++ = static_cast<unsigned char>(value);
  return dst;
}

int memcmp(const void* a, const void* b, size_t n) {
  auto* p = static_cast<const unsigned char*>(a);
  auto* q = static_cast<const unsigned char*>(b);
  for (; n != 0; --n, ++p, ++q) {
    if (*p != *q) return *p < *q ? -1 : 1;
  }
  return 0;
}

size_t strlen(const char* s) {
  const char* p = s;
  while (*p != 0) ++p;
  return static_cast<size_t>(p - s);
}

// Not among the routines the logic is meant to use, but the compiler may
// turn a comparison with a literal into it, and one stray call must not
// leave a stub unlinkable.
int strcmp(const char* a, const char* b) {
  auto* p = reinterpret_cast<const unsigned char*>(a);
  auto* q = reinterpret_cast<const unsigned char*>(b);
  while (*p != 0 && *p == *q) {
    ++p;
    ++q;
  }
  return *p < *q ? -1 : (*p > *q ? 1 : 0);
}

}  // extern "C"
