// The calls of ondrel.h that ask the running client, and the DHCP setting:
// each one exchange over the kept connection.
#include "ondrel.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>

#include "fd_guard.h"
#include "interfaces.h"
#include "ondrel_control.h"
#include "path_setting.h"
#include "read_small_file.h"
#include "utf8.h"

Wire_Link& Kept_Connection() {
    static Wire_Link link;
    return link;
}

namespace {

int Exchange_Status(const char* request, Wire_Reply& reply) {
    std::string home;
    if (int rc = Ondrel_Home(home); rc != 0) return rc;
    int rc = Wire_Exchange(Kept_Connection(), home, request, reply);
    return rc != 0 ? rc : reply.status;
}

// Copies value into a field of size bytes, cut at a character boundary so
// that a cut text stays UTF-8.
void Copy_Text(char* field, size_t size, const std::string& value) {
    size_t n = Utf8_Cut_Length(value, size - 1);
    memcpy(field, value.data(), n);
    field[n] = '\0';
}

// A decimal field of the reply as a status record's number, held to its
// 32 bits.
int32_t Clamped_Int32(const std::string& text) {
    long long value = strtoll(text.c_str(), nullptr, 10);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return int32_t(value);
}

}  // namespace

ONDREL_API int32_t Orvane_Ondrel_Unbind(void) {
    Wire_Reply reply;
    return Exchange_Status("UNBIND", reply);
}

ONDREL_API int32_t Orvane_Ondrel_Get_Information(_ONDREL_INFO_* info) {
    if (!info) return -EINVAL;
    Wire_Reply reply;
    if (int rc = Exchange_Status("INFO", reply); rc != 0) return rc;
    auto field = [&](const char* key) {
        auto it = reply.fields.find(key);
        return it == reply.fields.end() ? std::string() : it->second;
    };
    info->register_status = Clamped_Int32(field("register_status"));
    info->network_status = Clamped_Int32(field("network_status"));
    info->bind_status = Clamped_Int32(field("bind_status"));
    info->disk_status = Clamped_Int32(field("disk_status"));
    info->ever_bind_status = Clamped_Int32(field("ever_bind_status"));
    Copy_Text(info->activate_key, sizeof info->activate_key, field("activate_key"));
    Copy_Text(info->version, sizeof info->version, field("version"));
    Copy_Text(info->user, sizeof info->user, field("user"));
    return 0;
}

ONDREL_API int32_t Orvane_Download_Folder(char** folder) {
    if (!folder) return -EINVAL;
    Wire_Reply reply;
    int rc = Exchange_Status("FOLDER", reply);
    *folder = strdup(rc == 0 ? reply.fields["download_folder"].c_str() : "");
    return *folder ? rc : -ENOMEM;
}

ONDREL_API const char* Orvane_Get_Flow_Status(void) {
    static char step[256];
    Wire_Reply reply;
    if (Exchange_Status("FLOW", reply) != 0) return "not running";
    Copy_Text(step, sizeof step, reply.fields["step"]);
    return step;
}

ONDREL_API int32_t Orvane_Is_Used_Dhcp(void) {
    std::string path;
    if (int rc = Absolute_Path_Setting("ONDREL_INTERFACES", "/etc/network/interfaces", path); rc != 0) return rc;
    // A missing or unreadable file, or one that is no regular file (opening
    // it never waits on a FIFO), reads as "".
    Fd_Guard file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    std::string text;
    if (file.Valid()) Read_Small_File(file.Get(), text);
    return Interfaces_Use_Dhcp(text) ? 1 : 0;
}
