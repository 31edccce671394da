// The settings library's two calls; the code is common/settings_file.cpp,
// which root's program shares.
#include "conf_file.h"

#include "settings_file.h"

int32_t Get_Conf_File_String_Value(const char* path, const char* section, const char* key, char* value,
                                   int32_t* length) {
    return Settings_File_Get(path, section, key, value, length);
}

int32_t Set_Conf_File_String_Value(const char* path, const char* section, const char* key, const char* value) {
    return Settings_File_Set(path, section, key, value);
}
