// Close_From: closes every descriptor from first up, so that a child keeps
// only the ones it was handed. The system call by number: the C library's
// close_range is newer than the oldest one that we build for; /proc, then
// a plain loop, where the kernel lacks it.
#ifndef ORVANE_CLOSE_FROM_H
#define ORVANE_CLOSE_FROM_H

void Close_From(int first);

#endif
