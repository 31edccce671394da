// Read_Text_File: the whole of a small regular file, or why it could not
// be had, for the verification's reports.
#ifndef ORVANE_READ_TEXT_FILE_H
#define ORVANE_READ_TEXT_FILE_H

#include <cstddef>
#include <string>
#include <sys/stat.h>

// Whether a symbolic link at the last name is followed or refused.
enum class Links { Follow, Refuse };

// Sets text to the contents of the file at path and, when info is given,
// *info to its fstat. The open never blocks (a FIFO is refused, not waited
// on). Returns 0, or a negative errno: open's own (-ENOENT, -EACCES, and
// -ELOOP for a symbolic link when links are refused), -EINVAL when it is
// not a regular file, -EFBIG when it holds more than max bytes, or read's
// error. text is then "".
int Read_Text_File(const std::string& path, Links links, size_t max, std::string& text, struct stat* info = nullptr);

#endif
