// Decoding of application/x-www-form-urlencoded text (query strings and
// form bodies).
#ifndef NAS_FORM_DECODE_H
#define NAS_FORM_DECODE_H

#include <string>
#include <string_view>
#include <vector>

struct Form_Pair {
    std::string name;
    std::string value;
    bool valid;  // false: a malformed escape or a NUL byte in the value (value then empty)
};

// Decodes one component: '+' becomes a blank, %XX the byte XX. Returns false
// for a '%' not followed by two hex digits and for anything that decodes to
// a NUL byte; out is then unspecified.
bool Decode_Form_Component(std::string_view in, std::string& out);

// Splits text at '&' into pairs (a pair without '=' has an empty value;
// empty pieces and pairs whose name can't be decoded are dropped) and
// appends them, decoded, to pairs.
void Parse_Form(std::string_view text, std::vector<Form_Pair>& pairs);

#endif
