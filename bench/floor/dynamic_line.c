/* Floor: the same line from a dynamically linked C program (libc only). */
#include <stdio.h>

int main(void) {
    puts("{ \"success\": true }");
    return 0;
}
