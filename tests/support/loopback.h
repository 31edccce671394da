// TCP on 127.0.0.1 for the tests that talk to a web server.
#ifndef TEST_LOOPBACK_H
#define TEST_LOOPBACK_H

// A port that no one listens on now (the kernel's pick).
int Free_Port();

// A connected socket to 127.0.0.1:port, or -1.
int Connect_Loopback(int port);

#endif
