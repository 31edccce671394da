// orvane: the CGI program of the app package. One request per process: it
// revives the caller's session, runs the action named by "act" and answers
// with exactly one line of JSON on standard output. Exit status is always 0.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

#include <json-c/json.h>

#include "app_setting.h"
#include "conf_file.h"
#include "o_cgi_agent.h"
#include "ondrel.h"

// The error codes of the replies, all of them; the web interface tells the
// failures apart by these numbers.
enum Orvane_Error_Code {
    ORVANE_ERROR_UNKNOWN_ACT = 3202,           // "act" names no action
    ORVANE_ERROR_NO_SESSION = 5000,            // the session can't be revived (a fixed line, in main)
    ORVANE_ERROR_STATUS_FAILED = 5010,         // reading the client's status record failed
    ORVANE_ERROR_NO_ACT = 5301,                // the request has no "act"
    ORVANE_ERROR_CLIENT_FAILED = 5401,         // starting, unbinding or stopping the client failed
    ORVANE_ERROR_NO_JSON_OBJECT = 5402,        // a success reply's object can't be created
    ORVANE_ERROR_CLIENT_NOT_INSTALLED = 5802,  // the start gave ONDREL_NOT_INSTALLED
};

// The lines written with printf when no JSON object can be made; they copy
// json-c's default text form.
#define ERROR_FALLBACK_FORMAT "{ \"success\": false, \"error_code\": %d, \"error_msg\": \"%s (%d)\" }\n"
#define CREATION_FALLBACK_FORMAT "{ \"success\": false, \"error_code\": %d, \"error_msg\": \"%s\" }\n"

// Writes the error reply: "success" false, "error_code", "server" when a
// server text is given, and "error_msg" made from the client result. When
// no JSON object can be made it writes the error fall-back line instead,
// which never has a "server" member.
static void Show_CGI_Error_Message(const char* server, int error_code, int client_result) {
    // The magnitude is taken in a wider type: -INT_MIN does not fit an int.
    long long magnitude = llabs((long long)client_result);
    char unknown[64];
    const char* message;
    if (magnitude <= 0x7fffffffLL) {
        message = strerror((int)magnitude);
    } else {
        snprintf(unknown, sizeof unknown, "Unknown error %lld", magnitude);
        message = unknown;
    }

    json_object* reply = json_object_new_object();
    if (!reply) {
        printf(ERROR_FALLBACK_FORMAT, error_code, message, client_result);
        return;
    }
    json_object_object_add(reply, "success", json_object_new_boolean(0));
    json_object_object_add(reply, "error_code", json_object_new_int(error_code));
    if (server) json_object_object_add(reply, "server", json_object_new_string(server));
    char text[255];
    snprintf(text, sizeof text, "%s (%d)", message, client_result);
    json_object_object_add(reply, "error_msg", json_object_new_string(text));
    puts(json_object_to_json_string(reply));
    json_object_put(reply);
}

// "unbind_activate_key": unbinds the client from its user account, waits
// 8 seconds and stops it.
void Orvane_Unbind_Ondrel_Activate_Key() {
    int result = Orvane_Ondrel_Unbind();
    if (result < 0) {
        Show_CGI_Error_Message("ondrel server", ORVANE_ERROR_CLIENT_FAILED, result);
        return;
    }
    sleep(8);
    result = Orvane_Ondrel_Stop();
    if (result < 0) {
        Show_CGI_Error_Message(nullptr, ORVANE_ERROR_CLIENT_FAILED, result);
        return;
    }
    json_object* reply = json_object_new_object();
    if (!reply) {
        printf(CREATION_FALLBACK_FORMAT, ORVANE_ERROR_NO_JSON_OBJECT, "Can't create the json object.");
        return;
    }
    json_object_object_add(reply, "success", json_object_new_boolean(1));
    puts(json_object_to_json_string(reply));
    json_object_put(reply);
}

// "reset_setting": the same sequence as "unbind_activate_key"; it resets no
// file or setting.
void Orvane_Reset_Settings() { Orvane_Unbind_Ondrel_Activate_Key(); }

// "get_information": starts the client, reads its status record, keeps the
// setting "register activate key" in line with the binding state and
// answers with the record and the download folder.
void Orvane_Get_Ondrel_Information() {
    _ONDREL_INFO_ info;
    char setting[255];
    memset(&info, 0, sizeof info);
    memset(setting, 0, sizeof setting);
    char* folder = nullptr;

    int result = Orvane_Ondrel_Start();
    if (result < 0) {
        int code = result == ONDREL_NOT_INSTALLED ? ORVANE_ERROR_CLIENT_NOT_INSTALLED : ORVANE_ERROR_CLIENT_FAILED;
        Show_CGI_Error_Message(nullptr, code, result);
        return;
    }
    result = Orvane_Ondrel_Get_Information(&info);
    if (result < 0) {
        Show_CGI_Error_Message(nullptr, ORVANE_ERROR_STATUS_FAILED, result);
        return;
    }

    // Neither a failed read nor a failed write of the setting is reported:
    // intended, callers rely on getting the client's state all the same. A
    // failed read leaves the buffer empty, which counts as not "FALSE". Only
    // a stored "FALSE" ever becomes "TRUE": a setting that is missing, empty
    // or any other text stays as it is while the client is bound (check
    // names a missing one, with a fix that puts back "FALSE").
    int32_t length = sizeof setting;
    Get_Conf_File_String_Value(ORVANE_CONF_PATH, ORVANE_SETTING_SECTION, ORVANE_SETTING_KEY, setting, &length);
    if (strcasecmp("FALSE", setting) == 0) {
        if (info.register_status == 0 && info.network_status != 0 && info.bind_status != 0)
            Set_Conf_File_String_Value(ORVANE_CONF_PATH, ORVANE_SETTING_SECTION, ORVANE_SETTING_KEY, "TRUE");
    } else {
        if (info.register_status == 0 && info.network_status != 0 && info.bind_status == 0 &&
            info.activate_key[0] != '\0')
            Set_Conf_File_String_Value(ORVANE_CONF_PATH, ORVANE_SETTING_SECTION, ORVANE_SETTING_KEY, "FALSE");
    }

    json_object* reply = json_object_new_object();
    if (!reply) {
        printf(CREATION_FALLBACK_FORMAT, ORVANE_ERROR_NO_JSON_OBJECT, "Can't create the json object.");
        return;
    }
    json_object_object_add(reply, "success", json_object_new_boolean(1));
    json_object_object_add(reply, "register_status", json_object_new_int(info.register_status));
    json_object_object_add(reply, "network_status", json_object_new_int(info.network_status));
    json_object_object_add(reply, "bind_status", json_object_new_int(info.bind_status));
    json_object_object_add(reply, "disk_status", json_object_new_int(info.disk_status));
    json_object_object_add(reply, "ever_bind_status", json_object_new_int(info.ever_bind_status));
    json_object_object_add(reply, "activate_key", json_object_new_string(info.activate_key));
    json_object_object_add(reply, "ondrel_version", json_object_new_string(info.version));
    json_object_object_add(reply, "user", json_object_new_string(info.user));
    Orvane_Download_Folder(&folder);
    // No folder text at all is answered as the empty one.
    json_object_object_add(reply, "share_folder", json_object_new_string(folder ? folder : ""));
    puts(json_object_to_json_string(reply));
    json_object_put(reply);
    free(folder);
}

// "executing_step": the set-up step now executing and whether the network
// uses DHCP. The step is asked for first, DHCP only once the first two
// members are in.
void Orvane_Get_Current_Executing_Step() {
    const char* step = Orvane_Get_Flow_Status();
    json_object* reply = json_object_new_object();
    if (!reply) {
        printf(CREATION_FALLBACK_FORMAT, ORVANE_ERROR_NO_JSON_OBJECT, "Can't create the json object.");
        return;
    }
    json_object_object_add(reply, "success", json_object_new_boolean(1));
    // A missing step text is answered as the empty one.
    json_object_object_add(reply, "executing_step", json_object_new_string(step ? step : ""));
    // Any non-zero result is true, a negative one (a failure) included:
    // intended, callers rely on it.
    json_object_object_add(reply, "is_dhcp", json_object_new_boolean(Orvane_Is_Used_Dhcp() != 0));
    puts(json_object_to_json_string(reply));
    json_object_put(reply);
}

int main() {
    O_APP_CGI_AGENT agent;
    if (agent.Revive_Session(0, "orvane") != 0) {
        // ORVANE_ERROR_NO_SESSION's line is a fixed text, without "error_msg".
        puts("{ \"success\": false, \"error_code\": 5000 }");
        return 0;
    }
    // json-c's default string hash takes a random seed (from /dev/urandom)
    // for the first object; the Perl-like one needs none. Members are
    // written in the order they were added, so the reply's text is the same.
    json_global_set_string_hash(JSON_C_STR_HASH_PERLLIKE);
    const char* act = agent.Get_Param("act");
    // 5301 and 3202 pass client result 0, so their "error_msg" is
    // "Success (0)": intended, callers rely on that text.
    if (!act) {
        Show_CGI_Error_Message(nullptr, ORVANE_ERROR_NO_ACT, 0);
        return 0;
    }
    static const struct {
        const char* act;
        void (*handler)();
    } kActions[] = {
        {"unbind_activate_key", Orvane_Unbind_Ondrel_Activate_Key},
        {"get_information", Orvane_Get_Ondrel_Information},
        {"executing_step", Orvane_Get_Current_Executing_Step},
        {"reset_setting", Orvane_Reset_Settings},
    };
    for (const auto& row : kActions) {
        if (strcmp(act, row.act) == 0) {
            row.handler();
            return 0;
        }
    }
    Show_CGI_Error_Message(nullptr, ORVANE_ERROR_UNKNOWN_ACT, 0);
    return 0;
}
