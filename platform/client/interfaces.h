// The DHCP question of the client control library, answered from the text
// of an interfaces file (/etc/network/interfaces syntax).
#ifndef ONDREL_INTERFACES_H
#define ONDREL_INTERFACES_H

#include <string_view>

// Whether an "iface NAME FAMILY dhcp" stanza names an interface other than
// "lo" (FAMILY inet or inet6 alike). Lines starting with "#" are comments.
bool Interfaces_Use_Dhcp(std::string_view text);

#endif
