// The decoding kit: what the decoders of several formats share, one header
// per component. MSB-first bit input (kit/bit_input.h), the output window
// with its flush and the stored copy (kit/output_window.h), CRC-16/CRC-32
// (kit/checksum.h), the Huffman decode-table builder (kit/decode_table.h)
// and the static-Huffman LZ decoder of LHA and ARJ (kit/static_huffman.h).
// All state is process-wide and fixed in size; nothing allocates. What the
// kit needs from outside (input, delivery, the AbortPoint and the damage
// check) it declares in kit/host.h; the shell implements it.
#pragma once

#include "kit/bit_input.h"
#include "kit/checksum.h"
#include "kit/decode_table.h"
#include "kit/host.h"
#include "kit/output_window.h"
#include "kit/static_huffman.h"
#include "kit/variant.h"
