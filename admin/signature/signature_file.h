// A minisign signature file (`minisign -S` makes one, FILE.minisig): four
// lines, each ending with a line feed (the last may lack it), and nothing
// after them:
//
//   untrusted comment: <any text>
//   <base64 of the algorithm (2 bytes), the key id (8), the signature (64)>
//   trusted comment: <text>
//   <base64 of the global signature (64 bytes)>
//
// The algorithm is "ED" (minisign's default: the signature is over the
// BLAKE2b-512 digest of the file) or "Ed" (its legacy -l form: over the
// file itself). The global signature is over the signature's 64 bytes
// followed by the trusted comment's text (after "trusted comment: ", without
// the line feed), so that the trusted comment cannot be changed unseen.
// The untrusted comment is signed by nothing, and is not read.
#ifndef ORVANE_SIGNATURE_FILE_H
#define ORVANE_SIGNATURE_FILE_H

#include <array>
#include <string>
#include <string_view>

#include "trusted_keys.h"

struct Signature_File {
    bool prehashed;  // "ED": the signature is over the file's BLAKE2b-512 digest
    Key_Id key_id;
    std::array<unsigned char, 64> signature;
    std::string trusted_comment;  // the text after "trusted comment: "
    std::array<unsigned char, 64> global_signature;
};

// Parses a signature file's text into file. Returns 0 on success, or the
// number of the first line that is wrong, counted from 1: a line missing
// (the number it would have), a comment line without its prefix, a base64
// line that is not the canonical encoding of its length, an algorithm
// other than "ED" and "Ed", or a fifth line (even an empty one: the text
// then has a line feed too many). file then holds nothing of use.
size_t Parse_Signature_File(std::string_view text, Signature_File& file);

#endif
