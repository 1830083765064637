// A buffer written to a file descriptor whole, however many writes it takes.
#pragma once

#include <cstddef>

namespace kv {

// True when every byte went; false with errno set when a write failed (a
// write that takes nothing counts as EIO). What went before the failure
// stays written: the caller takes it back when it must.
bool WriteWhole(int fd, const void* data, size_t size);

}  // namespace kv
