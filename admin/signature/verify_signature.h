// Verify_Signature: whether a minisign signature file signs a message with
// one of the trusted keys, as `minisign -V` decides it.
#ifndef ORVANE_VERIFY_SIGNATURE_H
#define ORVANE_VERIFY_SIGNATURE_H

#include <string_view>
#include <vector>

#include "signature_file.h"
#include "trusted_keys.h"

enum class Signature_Check {
    Verified,                 // the message and the trusted comment are as the key's holder signed them
    Unknown_Key,              // no trusted key has the signature's key id
    Bad_Signature,            // the signature is not the key's over this message: the message (or the
                              // signature line) was changed, or another key with the same id signed it
    Trusted_Comment_Changed,  // the message is signed, but the global signature does not cover this
                              // trusted comment: the comment (or the global signature line) was changed
};

// Checks, in this order, that a trusted key has signature's key id, that
// signature.signature is that key's Ed25519 signature over message (over
// its BLAKE2b-512 digest when signature.prehashed), and that
// signature.global_signature is the key's over the signature followed by
// the trusted comment. Returns the first that fails, or Verified.
Signature_Check Verify_Signature(const std::vector<Trusted_Key>& keys, const Signature_File& signature,
                                 std::string_view message);

#endif
