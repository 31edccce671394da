// Read_Small_File: the text of a small file, for parsers that take text.
#ifndef PLATFORM_READ_SMALL_FILE_H
#define PLATFORM_READ_SMALL_FILE_H

#include <string>

enum class Links { Follow, Refuse };

// The first MiB or so of the file at path; "" when it can't be opened (or
// is a symbolic link and links are refused). Opening never blocks, so a
// FIFO reads as "".
std::string Read_Small_File(const std::string& path, Links links);

#endif
