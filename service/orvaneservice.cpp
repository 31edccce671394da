// orvaneservice: starts or stops the download client. Only the first
// argument counts; the client's result is not looked at; exit status is 0.
#include <cstdio>
#include <strings.h>

#include "ondrel.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        puts("Usage");
        puts("orvaneservice start|stop");
        return 0;
    }
    if (strcasecmp(argv[1], "start") == 0) {
        Orvane_Ondrel_Start();
        return 0;
    }
    if (strcasecmp(argv[1], "stop") == 0) {
        Orvane_Ondrel_Stop();
        return 0;
    }
    puts("Usage");
    puts("orvaneservice start|stop");
    return 0;
}
