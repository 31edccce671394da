// SHA-256, used to name session files after a digest of their token, so
// that the store never holds a token itself.
#ifndef NAS_SHA256_H
#define NAS_SHA256_H

#include <string>
#include <string_view>

// Lower-case hex digest (64 characters) of data.
std::string Sha256_Hex(std::string_view data);

#endif
