// Streams on the descriptors of the files the host layer creates, and the
// raw writes it makes to them (private to the host layer).
#pragma once

#include <cstddef>
#include <cstdio>
#include <sys/types.h>

namespace host::detail {

// A stdio stream on `fd` (which it then owns), as fdopen makes it.
std::FILE* open_stream(int fd, const char* mode);
// The descriptor under a stream made by open_stream; -1 for none.
int descriptor(std::FILE* fp);
// One write(2) to a descriptor of a created file.
ssize_t write_some(int fd, const void* data, std::size_t n);

} // namespace host::detail
