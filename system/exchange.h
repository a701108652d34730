// The exchange region: memory below 4 GiB, so that an address of it fits a 32-bit word
// and is still a real pointer. All memory that exec hands out comes from here, and so
// does every record the system itself lets others read in place (catalog texts).
// Thread-safe; blocks are cleared.
#pragma once

#include <cstddef>

namespace sys {

void* ExchangeAlloc(size_t size);  // null when the region is exhausted
void ExchangeFree(void* memory);   // null is ignored

}  // namespace sys
