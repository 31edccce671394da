/* Client control interface: how orvane and orvaneservice reach the
 * download client. On a NAS the platform supplies the library behind it.
 *
 * Every operation is synchronous and stands alone; no call opens or closes
 * the library. A "client result" is a signed 32-bit integer: zero or more
 * is success, a negative value is a failure and is the negated C library
 * error number (for example -ECONNREFUSED when the client is not running,
 * -ETIMEDOUT when it does not answer in time). Where the library finds the
 * client is its own setting; the stand-in fails every call with -EINVAL
 * when one of its path settings is set but empty or relative. */
#ifndef ONDREL_H
#define ONDREL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The start's result when the client program is not installed. */
#define ONDREL_NOT_INSTALLED (-49)

/* The start's result when the client that it launched ended before it
 * answered (-ESRCH); its log tells why. */
#define ONDREL_EXITED_AT_START (-3)

#define ONDREL_ACTIVATE_KEY_SIZE 256
#define ONDREL_VERSION_SIZE 255
#define ONDREL_USER_SIZE 256

/* Client status record. The caller zero-fills it; every text that the
 * library writes ends with a NUL inside its field, and a field that the
 * library leaves alone reads as 0 or empty. */
typedef struct _ONDREL_INFO_ {
    int32_t register_status;
    int32_t network_status;
    int32_t bind_status;
    char activate_key[ONDREL_ACTIVATE_KEY_SIZE]; /* binding code offered; may be empty */
    int32_t disk_status;
    char version[ONDREL_VERSION_SIZE];
    char user[ONDREL_USER_SIZE];                 /* bound user; empty when unbound */
    int32_t ever_bind_status;
} _ONDREL_INFO_;

/* Starts the client; on a running client succeeds and leaves it running.
 * A client that is stopping is waited for, then replaced.
 * Returns 0 once the client answers, ONDREL_NOT_INSTALLED (-49) when the
 * client program is not installed (missing or not executable),
 * ONDREL_EXITED_AT_START (-3) as soon as the client that it launched has
 * ended without answering (on Linux 5.3 and later, which have pidfds),
 * another negative result on any other failure (-ETIMEDOUT when it does not
 * answer within its start bound). */
int32_t Orvane_Ondrel_Start(void);

/* Stops the client that runs as the call begins and waits until it has
 * ended, escalating to signals if it must. A client that another caller
 * starts meanwhile is left running, and is no failure. Stopping a stopped
 * client succeeds. Returns 0 or a negative result. */
int32_t Orvane_Ondrel_Stop(void);

/* Unbinds the client from its user account through the client's server.
 * Returns 0, or a negative result: the client's own error (for example
 * -EHOSTUNREACH when its server cannot be reached) or the exchange's. */
int32_t Orvane_Ondrel_Unbind(void);

/* Fills *info, which the caller has zero-filled. Returns 0, or a negative
 * result; after a failure the record must not be read. */
int32_t Orvane_Ondrel_Get_Information(_ONDREL_INFO_* info);

/* Given the address of the caller's null pointer, sets it to a newly
 * allocated NUL-terminated text naming the download folder (the empty text
 * when the client cannot tell); the caller releases it with free().
 * Returns 0, or a negative result when the client could not be asked. Only
 * when that text cannot be allocated is the pointer left null, with the
 * result -ENOMEM. */
int32_t Orvane_Download_Folder(char** folder);

/* Names the set-up step now executing. Never null: "not running" when the
 * client is stopped or does not answer. The text is the library's and stays
 * valid until the caller's next call into the library. */
const char* Orvane_Get_Flow_Status(void);

/* 1 when the network uses DHCP, 0 when it does not or cannot be told, a
 * negative result when the library is set up wrongly. */
int32_t Orvane_Is_Used_Dhcp(void);

#ifdef __cplusplus
}
#endif

#endif
