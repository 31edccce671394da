// Absolute_Path_Setting: a path that a stand-in takes from its environment.
#ifndef ORVANE_COMMON_PATH_SETTING_H
#define ORVANE_COMMON_PATH_SETTING_H

#include <string>

// The variable must hold an absolute path.
// An unset variable means "use the default"; an empty or relative one is an
// error, never silently replaced by the default.
//   0: value set to the variable's text, or to fallback when it is unset
//   -EINVAL: the variable is set but empty or relative
int Absolute_Path_Setting(const char* variable, const char* fallback, std::string& value);

#endif
