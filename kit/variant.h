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

// Output window size W: 64 KiB for LHA, 32 KiB for ARJ and ZIP, 1 MiB for RAR.
constexpr int32_t kWindowSize = kFormat == Format::Lha   ? 65536
                                : kFormat == Format::Rar ? 1048576
                                                         : 32768;

// Piece size of the stored copy.
constexpr int32_t kStoredPiece =
    (kFormat == Format::Lha || kFormat == Format::Rar) ? 65536 : 32768;

// CRC-16 (LHA) or CRC-32 (the others).
constexpr bool kChecksumIsCrc16 = kFormat == Format::Lha;

// The format's name as it stands in captions and messages.
constexpr const char* kFormatName = kFormat == Format::Lha   ? "LHA"
                                    : kFormat == Format::Arj ? "ARJ"
                                    : kFormat == Format::Zip ? "ZIP"
                                                             : "RAR";

static_assert((kWindowSize & (kWindowSize - 1)) == 0, "window size must be a power of two");
