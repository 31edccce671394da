// Test double of the client control library, preloaded into the programs
// under test. Results come from the script file $ONDREL_DOUBLE_SCRIPT
// ("key=value" lines; anything missing is 0 or empty):
//   start, stop, unbind, info, folder_result   client results
//   register_status ... ever_bind_status,
//   activate_key, version, user                what the status read fills in
//   info_fill=0                                fill nothing into the record
//   folder, folder_null=1                      the folder text, or none at all
//   flow, flow_null=1                          the step text, or a null pointer
//   dhcp                                       the DHCP answer
// Each call appends its name to $ORVANE_CALL_LOG.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "key_value_line.h"
#include "ondrel.h"

#define DOUBLE_API extern "C" __attribute__((visibility("default")))

namespace {

std::map<std::string, std::string> Script() {
    std::map<std::string, std::string> script;
    const char* path = getenv("ONDREL_DOUBLE_SCRIPT");
    FILE* f = path ? fopen(path, "r") : nullptr;
    if (!f) return script;
    char line[4096];
    while (fgets(line, sizeof line, f)) {
        std::string_view text = line, key, value;
        if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
        if (Split_Key_Value(text, key, value)) script[std::string(key)] = std::string(value);
    }
    fclose(f);
    return script;
}

std::string Text(const char* key) { return Script()[key]; }

int32_t Number(const char* key) { return int32_t(strtoll(Text(key).c_str(), nullptr, 10)); }

void Record(const char* call) {
    const char* path = getenv("ORVANE_CALL_LOG");
    FILE* f = path ? fopen(path, "a") : nullptr;
    if (!f) return;
    fprintf(f, "%s\n", call);
    fclose(f);
}

void Fill(char* field, size_t size, const std::string& value) { snprintf(field, size, "%s", value.c_str()); }

}  // namespace

DOUBLE_API int32_t Orvane_Ondrel_Start(void) {
    Record("start");
    return Number("start");
}

DOUBLE_API int32_t Orvane_Ondrel_Stop(void) {
    Record("stop");
    return Number("stop");
}

DOUBLE_API int32_t Orvane_Ondrel_Unbind(void) {
    Record("unbind");
    return Number("unbind");
}

DOUBLE_API int32_t Orvane_Ondrel_Get_Information(_ONDREL_INFO_* info) {
    Record("info");
    if (Text("info_fill") != "0") {
        info->register_status = Number("register_status");
        info->network_status = Number("network_status");
        info->bind_status = Number("bind_status");
        info->disk_status = Number("disk_status");
        info->ever_bind_status = Number("ever_bind_status");
        Fill(info->activate_key, sizeof info->activate_key, Text("activate_key"));
        Fill(info->version, sizeof info->version, Text("version"));
        Fill(info->user, sizeof info->user, Text("user"));
    }
    return Number("info");
}

DOUBLE_API int32_t Orvane_Download_Folder(char** folder) {
    Record("folder");
    if (Text("folder_null") != "1") *folder = strdup(Text("folder").c_str());
    return Number("folder_result");
}

DOUBLE_API const char* Orvane_Get_Flow_Status(void) {
    static std::string step;
    Record("flow");
    if (Text("flow_null") == "1") return nullptr;
    step = Text("flow");
    return step.c_str();
}

DOUBLE_API int32_t Orvane_Is_Used_Dhcp(void) {
    Record("dhcp");
    return Number("dhcp");
}
