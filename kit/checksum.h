// The running checksum of this variant (CRC-16 for sfx-lha, CRC-32 for the
// others) and the CRC-32 of a header block. Nothing here can fail.
#pragma once

#include <cstdint>

#include "kit/variant.h"

void ChecksumInit();   // builds this variant's table; once per run
void ChecksumReset();  // CRC-16: 0; CRC-32: 0xFFFFFFFF
void ChecksumUpdate(const void* data, int32_t n);
uint32_t ChecksumValue();  // CRC-16: accumulator; CRC-32: inverted accumulator

// CRC-32 of a block on its own (header checks); does not touch the running
// accumulator's meaning for data: it resets and uses it, as the formats do.
uint32_t Crc32Of(const void* data, int32_t n);
