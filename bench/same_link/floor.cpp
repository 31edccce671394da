// Floor: a C++ program linked like orvane (json-c, the C++ runtime and the
// three platform libraries, all loaded) that prints one JSON object, with
// the CGI header when a web server runs it, and uses json-c as orvane does:
// the string hash that needs no seed, a member added under a constant new
// name, the text written with its length, the object left to the process's
// end. What orvane costs beyond this is orvane's own work.
#include <cstdio>
#include <cstdlib>
#include <json-c/json.h>

static json_object* reply;

int main() {
    json_global_set_string_hash(JSON_C_STR_HASH_PERLLIKE);
    if (getenv("GATEWAY_INTERFACE")) fputs("Content-Type: application/json\r\n\r\n", stdout);
    reply = json_object_new_object();
    json_object_object_add_ex(reply, "success", json_object_new_boolean(1),
                              JSON_C_OBJECT_ADD_KEY_IS_NEW | JSON_C_OBJECT_KEY_IS_CONSTANT);
    size_t length = 0;
    const char* text = json_object_to_json_string_length(reply, JSON_C_TO_STRING_SPACED, &length);
    fwrite(text, 1, length, stdout);
    putchar('\n');
    return 0;
}
