/* The reference of the in-memory deflate figures: zlib's inflate over every
 * deflated entry of a ZIP file held in memory (stored ones copied), each
 * entry's CRC-32 checked, the output dropped. Entries are found through the
 * central directory.
 *   sfx-bench-zlib <zip file> [runs]
 * Prints "<bytes inflated> <best seconds>" of `runs` passes (default 5). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <zlib.h>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
/* Divides the tick count by ticks per second to get seconds; the origin is arbitrary, so only the
   difference of two calls means anything. */
static double Now(void) {
  LARGE_INTEGER c, f;
  QueryPerformanceCounter(&c);
  QueryPerformanceFrequency(&f);
  return (double)c.QuadPart / (double)f.QuadPart;
}
#else
/* The monotonic clock keeps a change of the system time during a pass out of the measured
   difference. */
static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}
#endif

static unsigned Le16(const unsigned char* p) { return p[0] | p[1] << 8; }
/* The top byte is widened to unsigned before its shift: as an int, a value of 0x80 or more shifted
   by 24 would reach the sign bit. */
static unsigned long Le32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | (unsigned long)p[3] << 24;
}

int main(int argc, char** argv) {
  FILE* f;
  long size, i, eocd = -1;
  unsigned char* zip;
  unsigned char* out;
  int runs, run;
  double best = 1e30;
  unsigned long long total = 0;
  if (argc < 2 || argc > 3) return 2;
  runs = argc == 3 ? atoi(argv[2]) : 5;
  f = fopen(argv[1], "rb");
  if (!f) return 2;
  fseek(f, 0, SEEK_END);
  size = ftell(f);
  fseek(f, 0, SEEK_SET);
  zip = malloc(size);
  if (!zip || fread(zip, 1, size, f) != (size_t)size) return 2;
  fclose(f);
  /* Searches backwards for the end record: 22 fixed bytes plus a comment of at most 65535 give the
     65557. A file under 22 bytes skips the loop and leaves eocd at -1. */
  for (i = size - 22; i >= 0 && i >= size - 65557; --i) {
    if (Le32(zip + i) == 0x06054b50UL) {
      eocd = i;
      break;
    }
  }
  if (eocd < 0) return 2;
  {
    const unsigned char* c = zip + Le32(zip + eocd + 16);
    unsigned entries = Le16(zip + eocd + 10), e;
    /* Largest unpacked size, so one buffer serves every entry and no allocation falls inside the
       timed passes; starting at 1 avoids malloc(0). */
    unsigned long most = 1;
    for (e = 0; e < entries; ++e, c += 46 + Le16(c + 28) + Le16(c + 30) + Le16(c + 32)) {
      if (Le32(c + 24) > most) most = Le32(c + 24);
    }
    out = malloc(most);
    if (!out) return 2;
  }
  for (run = 0; run < runs; ++run) {
    const unsigned char* c = zip + Le32(zip + eocd + 16);
    unsigned entries = Le16(zip + eocd + 10), e;
    double start = Now(), t;
    /* Reset per pass, so the printed count is one pass's bytes, stored entries included. */
    total = 0;
    for (e = 0; e < entries; ++e, c += 46 + Le16(c + 28) + Le16(c + 30) + Le16(c + 32)) {
      const unsigned char* local = zip + Le32(c + 42);
      unsigned long packed = Le32(c + 20), unpacked = Le32(c + 24), crc = Le32(c + 16);
      z_stream z;
      /* The local header's own lengths are used, since its extra field may differ in size from the
         central one. */
      const unsigned char* data = local + 30 + Le16(local + 26) + Le16(local + 28);
      if (Le16(c + 10) == 0) { /* stored, as the stubs copy it */
        memcpy(out, data, unpacked);
        if (crc32(0, out, unpacked) != crc) return 1;
        total += unpacked;
        continue;
      }
      if (Le16(c + 10) != 8) return 3;
      memset(&z, 0, sizeof z);
      /* Negative window bits select raw deflate, as ZIP entries carry no zlib header or trailer. */
      inflateInit2(&z, -15);
      z.next_in = (unsigned char*)data;
      z.avail_in = packed;
      z.next_out = out;
      z.avail_out = unpacked;
      /* Input and output are both complete in memory, so a single Z_FINISH call must reach the
         stream's end. */
      if (inflate(&z, Z_FINISH) != Z_STREAM_END || z.total_out != unpacked) return 1;
      inflateEnd(&z);
      if (crc32(0, out, unpacked) != crc) return 1;
      total += unpacked;
    }
    t = Now() - start;
    /* The fastest pass is kept, as the one least disturbed by other load. */
    if (t < best) best = t;
  }
  printf("%llu %.6f\n", total, best);
  return 0;
}
