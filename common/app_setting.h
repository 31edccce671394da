// The one setting of the app package that orvane keeps in its settings
// file (CMake's ORVANE_CONF_PATH): its section and key. orvane writes it;
// root's program puts it back, with the package's default value, when the
// file has lost it.
#ifndef ORVANE_APP_SETTING_H
#define ORVANE_APP_SETTING_H

#define ORVANE_SETTING_SECTION "Setting"
#define ORVANE_SETTING_KEY "register activate key"

#endif
