// Double of the settings-file library that answers at once: every setting
// reads "TRUE", and every write succeeds without touching a file.
#include <cstring>

#include "conf_file.h"

int32_t Get_Conf_File_String_Value(const char*, const char*, const char*, char* value, int32_t* length) {
    if (*length < 5) return -1;
    memcpy(value, "TRUE", 5);
    *length = 4;
    return 0;
}

int32_t Set_Conf_File_String_Value(const char*, const char*, const char*, const char*) { return 0; }
