// Double of the client control library that answers at once: a running,
// bound client, a fixed folder and step, DHCP in use. No socket, no file.
#include <cstring>

#include "ondrel.h"

#define ONDREL_API extern "C" __attribute__((visibility("default")))

ONDREL_API int32_t Orvane_Ondrel_Start(void) { return 0; }

ONDREL_API int32_t Orvane_Ondrel_Stop(void) { return 0; }

ONDREL_API int32_t Orvane_Ondrel_Unbind(void) { return 0; }

ONDREL_API int32_t Orvane_Ondrel_Get_Information(_ONDREL_INFO_* info) {
    info->network_status = 1;
    info->bind_status = 1;
    info->disk_status = 1;
    info->ever_bind_status = 1;
    memcpy(info->version, "1.0.0", 6);
    memcpy(info->user, "bench", 6);
    return 0;
}

ONDREL_API int32_t Orvane_Download_Folder(char** folder) {
    *folder = strdup("/share/Download");
    return 0;
}

ONDREL_API const char* Orvane_Get_Flow_Status(void) { return "initializing"; }

ONDREL_API int32_t Orvane_Is_Used_Dhcp(void) { return 1; }
