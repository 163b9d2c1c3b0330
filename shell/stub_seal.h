// What a Windows stub and its post-link step (sfx-seal) share: the value the
// stub's compensating word holds until it is sealed. It must occur exactly
// once in a linked stub; sfx-seal finds the word by it and stores there the
// value that makes the fold of the whole stub file come out 0.
#pragma once

#include <cstdint>

constexpr uint32_t kCompensatingPlaceholder = 0x7B3E91C5u;
