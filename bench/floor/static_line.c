/* Floor: a static C program that prints one line, the cost of a bare exec. */
#include <stdio.h>

int main(void) {
    puts("{ \"success\": true }");
    return 0;
}
