// The settings file: sectioned key/value files, read and rewritten. The
// code behind the settings library's two calls, whose syntax and contract
// platform/settings/include/conf_file.h gives (Settings_File_Get is
// Get_Conf_File_String_Value, Settings_File_Set is
// Set_Conf_File_String_Value); root's program uses the same code, as the
// web server's user, to put back a setting that the file lost, under the
// same lock and in the same form as orvane's own writes.
#ifndef ORVANE_COMMON_SETTINGS_FILE_H
#define ORVANE_COMMON_SETTINGS_FILE_H

#include <cstdint>
#include <string>
#include <string_view>

int32_t Settings_File_Get(const char* path, const char* section, const char* key, char* value, int32_t* length);
int32_t Settings_File_Set(const char* path, const char* section, const char* key, const char* value);

// The value of key in section of a settings file's text, whole, into value;
// false, leaving value as it was, when the text holds no such setting.
bool Settings_Text_Value(std::string_view text, std::string_view section, std::string_view key, std::string& value);

#endif
