// Floor: a C++ program linked like orvane (json-c, the C++ runtime and the
// three platform libraries, all loaded) that prints one JSON object, with
// the CGI header when a web server runs it, with the string hash that
// orvane chooses, which needs no seed. What orvane costs beyond this is
// orvane's own work.
#include <cstdio>
#include <cstdlib>
#include <json-c/json.h>

int main() {
    json_global_set_string_hash(JSON_C_STR_HASH_PERLLIKE);
    if (getenv("GATEWAY_INTERFACE")) fputs("Content-Type: application/json\r\n\r\n", stdout);
    json_object* reply = json_object_new_object();
    json_object_object_add(reply, "success", json_object_new_boolean(1));
    puts(json_object_to_json_string(reply));
    json_object_put(reply);
    return 0;
}
