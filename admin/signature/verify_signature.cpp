/*
 * Looks up the key by its id, then verifies two signatures with it, the message's first. The
 * trusted comment is reached only once the message has passed, so Trusted_Comment_Changed also
 * tells that the message itself verified.
 */
#include "verify_signature.h"

#include <sodium.h>
#include <string>

Signature_Check Verify_Signature(const std::vector<Trusted_Key>& keys, const Signature_File& signature,
                                 std::string_view message) {
    const Trusted_Key* key = Find_Trusted_Key(keys, signature.key_id);
    if (!key) return Signature_Check::Unknown_Key;

    auto signed_bytes = reinterpret_cast<const unsigned char*>(message.data());
    size_t signed_size = message.size();
    // Declared outside the if, since signed_bytes may point into it until the verification below.
    unsigned char digest[crypto_generichash_BYTES_MAX];
    static_assert(sizeof digest == 64, "minisign's pre-hashed form signs a BLAKE2b-512 digest");
    if (signature.prehashed) {
        crypto_generichash(digest, sizeof digest, signed_bytes, signed_size, nullptr, 0);
        signed_bytes = digest;
        signed_size = sizeof digest;
    }
    if (crypto_sign_verify_detached(signature.signature.data(), signed_bytes, signed_size, key->public_key.data()) != 0)
        return Signature_Check::Bad_Signature;

    // The signature's raw bytes and the comment join with nothing between: 64 bytes and a 10-byte
    // comment make 74 to verify.
    std::string covered(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
    covered += signature.trusted_comment;
    if (crypto_sign_verify_detached(signature.global_signature.data(),
                                    reinterpret_cast<const unsigned char*>(covered.data()), covered.size(),
                                    key->public_key.data()) != 0)
        return Signature_Check::Trusted_Comment_Changed;
    return Signature_Check::Verified;
}
