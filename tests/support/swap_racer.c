/* A racer for the root-safety tests: in its working folder it swaps each
 * pair of names given (a folder and a link, say) with one atomic
 * renameat2(RENAME_EXCHANGE), pair after pair, as fast as it can, until the
 * file named first exists; it creates ./passed after its first round, so
 * that the test knows it races. Each name then stands by turns for the
 * folder and for the link. */
#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE 2
#endif

int main(int argc, char** argv) {
    if (argc < 4 || argc % 2 != 0) {
        fprintf(stderr, "usage: swap-racer STOP_FILE NAME OTHER [NAME OTHER]...\n");
        return 2;
    }
    for (long round = 0; access(argv[1], F_OK) != 0; round++) {
        for (int i = 2; i + 1 < argc; i += 2)
            for (int k = 0; k < 64; k++) syscall(SYS_renameat2, AT_FDCWD, argv[i], AT_FDCWD, argv[i + 1], RENAME_EXCHANGE);
        if (round == 0) close(open("passed", O_WRONLY | O_CREAT, 0644));
    }
    return 0;
}
