// What start sets up before it starts the client, and nothing more:
//   every package folder   root's, mode 0755, whatever the umask made it
//                          when the archive was unpacked (etc/ aside)
//   etc/                   root's, group ORVANE_WEB_GROUP, mode 2775: orvane,
//                          run by the web server, rewrites its settings there
//   etc/orvane.conf        made from conf/orvane.conf.default only when
//                          missing (0664, that group), by the web server's
//                          user, so an upgrade keeps it; a setting that it
//                          lost (no line, or an empty value) that user puts
//                          back with the default's value
//   the client's home      group ORVANE_WEB_GROUP, mode 2770
// etc/, etc/orvane.conf and the home lose any ACL, so that their modes
// alone say who may do what. etc/ and the home are the web group's to
// write: root changes those two folders through their descriptors, opens
// etc/orvane.conf in etc/'s without following or taking what is planted
// (open_regular.h), and what else it must do inside them it does as the
// web server's user.
#ifndef ORVANE_ADMIN_PREPARE_H
#define ORVANE_ADMIN_PREPARE_H

#include <sys/types.h>

#include "settings.h"
#include "user_identity.h"

// Gives every folder of the package but etc/ to root, mode 0755 (as root
// only; the package's owner in a local run leaves them). 0, or -errno
// with the folder named in what.
int Set_Package_Folders(const Admin_Settings& settings, std::string& what);

// Whether the settings file conf, which is there, has lost its setting: no
// line of it, or an empty value (read as orvane reads it; a file that
// cannot be read is not taken for one that lost it). orvane turns only a
// stored FALSE into TRUE, so a setting lost while the client is bound would
// stay lost. For a step of the web server's user.
bool Setting_Lost(const std::string& conf);

// The set-up above; fails the action (say.h) with the cause and its fix.
void Prepare_Install(const Admin_Settings& settings);

// The web server's user and group, or the action fails naming the setting.
User_Identity Web_User_Or_Fail(const Admin_Settings& settings);
gid_t Web_Group_Or_Fail(const Admin_Settings& settings);

#endif
