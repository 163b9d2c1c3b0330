// Build-time variant of one program: which format it extracts and the kit
// parameters that follow from it. Every program and every test executable is
// built for exactly one variant (CMake defines SFX_FORMAT_LHA, _ARJ, _ZIP or
// _RAR); nothing switches between variants at run time.
#pragma once

#include <cstdint>

enum class Format { Lha, Arj, Zip, Rar };

#if defined(SFX_FORMAT_LHA)
constexpr Format kFormat = Format::Lha;
#elif defined(SFX_FORMAT_ARJ)
constexpr Format kFormat = Format::Arj;
#elif defined(SFX_FORMAT_ZIP)
constexpr Format kFormat = Format::Zip;
#elif defined(SFX_FORMAT_RAR)
constexpr Format kFormat = Format::Rar;
#else
#error "build for one variant: define SFX_FORMAT_LHA, _ARJ, _ZIP or _RAR"
#endif

// The per-block set-up inside a decoder's -O2 file (reading a block's code
// lengths and building its tables): the Windows stubs, which have 48 KiB,
// mark it cold, so that it is built for size; the Linux stubs keep it as
// fast as the rest of the file. CMake defines SFX_SIZE_FIRST for the
// Windows stubs. Only for a function called on a path of its own (a new
// block): the compiler takes the code behind a call to a cold function for
// cold as well, and a decoding loop that could only be reached that way
// would be built for size too. Checked per use with the Windows in-memory
// probe, paired with a build without it.
#if defined(SFX_SIZE_FIRST)
#define SFX_BLOCK_SETUP __attribute__((cold))
#else
#define SFX_BLOCK_SETUP
#endif

// Output window size W: 64 KiB for LHA, 32 KiB for ARJ and ZIP, 1 MiB for RAR.
constexpr int32_t kWindowSize = kFormat == Format::Lha   ? 65536
                                : kFormat == Format::Rar ? 1048576
                                                         : 32768;

// Piece size of the stored copy.
constexpr int32_t kStoredPiece = (kFormat == Format::Lha || kFormat == Format::Rar) ? 65536 : 32768;

// Piece size of the archive input: the archive input's buffer, refilled
// whole for the small reads, and the pieces the decoders' bit inputs ask
// for, which go straight from the file to them. Each read is a system call,
// and a virus scanner or a file system filter may look at every one: 32 KiB
// keeps that at about 30 calls per MB of compressed data.
constexpr int32_t kInputPiece = 32768;

// Memory budget of a stub. Everything is a fixed static buffer sized here or
// beside its user (no heap while decoding; only names and paths come from
// the platform's allocator):
//   output window      W + 16 bytes (kWindowSize above)
//   archive input      kInputPiece (the buffer of the small reads)
//   bit input          kInputPiece (+ 4 in sfx-zip; the decoders' piece)
//   stored staging     kStoredPiece, in sfx-rar only (its window is the
//                      dictionary a solid archive's next entry reads)
//   decode tables      4,000 entries of 8 bytes
// About 160 KiB in sfx-lha, 130 KiB in sfx-arj and sfx-zip, 1.2 MiB in
// sfx-rar, plus the small per-format state.

// CRC-16 (LHA) or CRC-32 (the others).
constexpr bool kChecksumIsCrc16 = kFormat == Format::Lha;

// The format's name as it stands in captions and messages.
constexpr const char* kFormatName = kFormat == Format::Lha   ? "LHA"
                                    : kFormat == Format::Arj ? "ARJ"
                                    : kFormat == Format::Zip ? "ZIP"
                                                             : "RAR";

static_assert((kWindowSize & (kWindowSize - 1)) == 0, "window size must be a power of two");
static_assert(kInputPiece >= 32768 && kInputPiece % 2 == 0,
              "input pieces of at least 32 KiB, even");
