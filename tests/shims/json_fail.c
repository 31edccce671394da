/* Preloaded into orvane to make every json-c object creation fail. */
#include <stddef.h>

struct json_object;

__attribute__((visibility("default"))) struct json_object* json_object_new_object(void) { return NULL; }
