/*
 * Takes a path from an environment variable, using the fallback only when the variable is unset.
 */
#include "path_setting.h"

#include <cerrno>
#include <cstdlib>

int Absolute_Path_Setting(const char* variable, const char* fallback, std::string& value) {
    const char* configured = getenv(variable);
    if (!configured) {
        value = fallback;
        return 0;
    }
    // Empty text has its NUL here, so this one test refuses it too.
    if (configured[0] != '/') return -EINVAL;
    value = configured;
    return 0;
}
