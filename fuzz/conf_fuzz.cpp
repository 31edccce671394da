// Settings files: reading any file never crashes or overruns the buffer,
// and after a write the value reads back while every other setting keeps
// its value.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "conf_file.h"

namespace {

std::string Read_Value(const char* path, const char* section, const char* key, int32_t* result) {
    char buf[255];
    memset(buf, 'x', sizeof buf);
    int32_t length = sizeof buf;
    *result = Get_Conf_File_String_Value(path, section, key, buf, &length);
    if (*result < 0) return "";
    if (memchr(buf, '\0', sizeof buf) == nullptr || length != int32_t(strlen(buf))) abort();
    return buf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One folder for the run, removed when the run ends.
    static std::string folder;
    static std::string path = [] {
        const char* base = getenv("TMPDIR");
        std::string dir = std::string(base && *base ? base : "/tmp") + "/conf-fuzz-XXXXXX";
        if (!mkdtemp(dir.data())) abort();
        folder = dir;
        atexit([] {
            for (const char* name : {"/fuzz.conf", "/fuzz.conf.lock", "/.fuzz.conf.tmp"}) unlink((folder + name).c_str());
            rmdir(folder.c_str());
        });
        return folder + "/fuzz.conf";
    }();
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(data, 1, size, f);
    fclose(f);
    int32_t before_other = 0, after_other = 0, after = 0;
    std::string other = Read_Value(path.c_str(), "Other", "k", &before_other);
    Read_Value(path.c_str(), "Setting", "register activate key", &after);
    if (Set_Conf_File_String_Value(path.c_str(), "Setting", "register activate key", "TRUE") == 0) {
        if (Read_Value(path.c_str(), "Setting", "register activate key", &after) != "TRUE" || after != 0) abort();
        if (Read_Value(path.c_str(), "Other", "k", &after_other) != other || after_other != before_other) abort();
    }
    return 0;
}
