// Read_Small_File: the whole text of a small file, for parsers that take
// text. Each caller opens the file as its folder calls for (without
// following a link, without waiting on a FIFO); this reads what it opened.
#ifndef ORVANE_COMMON_READ_SMALL_FILE_H
#define ORVANE_COMMON_READ_SMALL_FILE_H

#include <cstddef>
#include <string>

constexpr size_t kSmallFileMaxBytes = size_t(1) << 20;

// Reads the regular file open on fd, from its offset to its end, into text.
// Returns 0; -EINVAL when fd is not a regular file (a FIFO, a folder, a
// device); -EFBIG when the file holds more than max_bytes; or read's own
// negative errno. text is "" after any failure.
int Read_Small_File(int fd, std::string& text, size_t max_bytes = kSmallFileMaxBytes);

// The text of the regular file at path (a file of /proc, say), opened
// without following a link at its last name and without waiting; "" when
// it cannot be opened or read.
std::string Read_Small_File(const std::string& path);

#endif
