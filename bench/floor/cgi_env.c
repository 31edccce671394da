/* cgi_env [--stdin FILE] [NAME=VALUE...] -- PROGRAM [ARG...]
 * Sets the variables (a CGI request's, say), points standard input at FILE,
 * and execs PROGRAM in place of itself. Static and tiny, so that every
 * benchmarked command pays the same small cost for it, which run.sh
 * measures and takes off. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
    int i = 1;
    for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
        if (strcmp(argv[i], "--stdin") == 0 && i + 1 < argc) {
            int fd = open(argv[++i], O_RDONLY);
            if (fd < 0 || dup2(fd, 0) < 0) return 125;
            close(fd);
        } else if (putenv(argv[i]) != 0) {
            return 125;
        }
    }
    if (i + 1 >= argc) {
        fputs("usage: cgi_env [--stdin FILE] [NAME=VALUE...] -- PROGRAM [ARG...]\n", stderr);
        return 125;
    }
    execv(argv[i + 1], argv + i + 1);
    return 127;
}
