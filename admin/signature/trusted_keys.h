// The trusted keys: the public keys whose signature a release is taken
// on, in minisign's public key format.
//
// A trusted keys file is minisign public key files (`minisign -G` makes
// one, minisign.pub) one after another. Each key is two lines:
//
//   untrusted comment: <any text>
//   <base64 of "Ed", the key id (8 bytes), the Ed25519 public key (32 bytes)>
//
// The second line is 56 characters of standard base64 with its padding.
// Every line ends with a line feed (the file's last may lack it); there are
// no other lines, blank ones included. An empty file holds no key. The
// comment is not read: only the key line counts.
#ifndef ORVANE_TRUSTED_KEYS_H
#define ORVANE_TRUSTED_KEYS_H

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

using Key_Id = std::array<unsigned char, 8>;

struct Trusted_Key {
    Key_Id id;
    std::array<unsigned char, 32> public_key;
};

// Parses a trusted keys file's text into keys (emptied first). Returns 0
// on success (keys may then be empty: the file holds no key), or the
// number of the first line that is wrong, counted from 1: a comment line
// that does not start "untrusted comment: ", a key line that is not the
// base64 of 42 bytes, a key of another algorithm than "Ed", a key id that
// an earlier key has (which key would be meant is unclear); for a last
// comment with no key line after it, the number that line would have.
// keys is then empty.
size_t Parse_Trusted_Keys(std::string_view text, std::vector<Trusted_Key>& keys);

// The key that has id, or nullptr when none has.
const Trusted_Key* Find_Trusted_Key(const std::vector<Trusted_Key>& keys, const Key_Id& id);

// A key id as minisign shows it in its comments and messages: the eight
// bytes read as a little-endian number, in upper-case hex without leading zeros (at most 16 digits).
std::string Key_Id_Text(const Key_Id& id);

#endif
