// Same work as orvane's "get_information": the CGI agent, the session,
// "act", the client's start and status, the setting read (and written where
// the status calls for it), the download folder, and the reply written with
// printf and Put_Json_Text. No JSON object and no dispatch: the calls that
// the action cannot leave out, in its order.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "conf_file.h"
#include "json_text.h"
#include "o_cgi_agent.h"
#include "ondrel.h"

int main() {
    O_APP_CGI_AGENT agent;
    if (agent.Revive_Session(0, "orvane") != 0 || !agent.Get_Param("act")) return 1;
    _ONDREL_INFO_ info;
    memset(&info, 0, sizeof info);
    if (Orvane_Ondrel_Start() < 0 || Orvane_Ondrel_Get_Information(&info) < 0) return 1;
    char setting[255] = "";
    int32_t length = sizeof setting;
    Get_Conf_File_String_Value(ORVANE_CONF_PATH, "Setting", "register activate key", setting, &length);
    bool bound_now = info.register_status == 0 && info.network_status != 0 && info.bind_status != 0;
    bool unbound_now = info.register_status == 0 && info.network_status != 0 && info.bind_status == 0 &&
                       info.activate_key[0] != '\0';
    if (strcasecmp("FALSE", setting) == 0 ? bound_now : unbound_now)
        Set_Conf_File_String_Value(ORVANE_CONF_PATH, "Setting", "register activate key",
                                   bound_now ? "TRUE" : "FALSE");
    char* folder = nullptr;
    Orvane_Download_Folder(&folder);
    printf("{ \"success\": true, \"register_status\": %d, \"network_status\": %d, \"bind_status\": %d, "
           "\"disk_status\": %d, \"ever_bind_status\": %d, \"activate_key\": ",
           info.register_status, info.network_status, info.bind_status, info.disk_status, info.ever_bind_status);
    Put_Json_Text(info.activate_key);
    fputs(", \"ondrel_version\": ", stdout);
    Put_Json_Text(info.version);
    fputs(", \"user\": ", stdout);
    Put_Json_Text(info.user);
    fputs(", \"share_folder\": ", stdout);
    Put_Json_Text(folder ? folder : "");
    fputs(" }\n", stdout);
    free(folder);
    return 0;
}
