// libepicio: a virtual EPIC card that stands in for the card vendor's library EPICIO.
// libnestwire links against it; nothing else in the suite needs to.
//
// The card: device number 1 is the one card there is. OpenDevice(1) opens it and returns a positive
// handle (a new one for every open after a close), unless the environment variable EPICIO_CARD is
// "absent" at the time of the call, when it returns 0. Every call, failing or not, is recorded in
// memory (see the test interface below) and, when EPICIO_LOG names a file, appended to that file as
// one line (flushed at once). The variable is read as the card opens and by each call while it is
// closed; the calls of an open card go to the file named when it opened:
//     OpenDevice <device> -> <result>
//     SendPH <handle> <pigeonhole> <b0> <b1> <b2> <b3> -> <result>
//     CloseDevice <handle>
// in decimal, b0 to b3 as the card receives them (the low 8 bits of each slot, 0 to 255).
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define EPICIO_API __declspec(dllexport)
#else
#define EPICIO_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// ---- The vendor interface -------------------------------------------------------------------------

// Opens card `device` (only 1 exists). Returns the handle (> 0), or 0 when the card is absent or
// the device number names no card. Opening the card while it is open returns its current handle.
EPICIO_API int32_t OpenDevice(int32_t device);
// Writes four data bytes into one pigeonhole; only the low 8 bits of b0 to b3 count. Returns 0, or
// -1 when no card is open under `handle`.
EPICIO_API int32_t SendPH(int32_t handle, int32_t pigeonhole, int32_t b0, int32_t b1, int32_t b2,
                          int32_t b3);
// Closes the card opened under `handle`. Returns 0, or -1 when no card is open under it.
EPICIO_API int32_t CloseDevice(int32_t handle);

// ---- The test and display interface (not part of the vendor's library) -----------------------------

enum epicio_call_kind { EPICIO_OPEN_DEVICE = 1, EPICIO_SEND_PH = 2, EPICIO_CLOSE_DEVICE = 3 };

typedef struct epicio_call {
    int32_t kind;        // an epicio_call_kind
    int32_t argument;    // OpenDevice: the device number; SendPH, CloseDevice: the handle
    int32_t pigeonhole;  // SendPH only, else 0
    uint8_t bytes[4];    // SendPH only: b0 to b3 as the card received them, else 0
    int32_t result;      // what the call returned
} epicio_call;

// The most recent EPICIO_RECORD_CAPACITY calls are kept, oldest first; older ones are dropped so a
// long session does not grow without bound.
#define EPICIO_RECORD_CAPACITY 65536
// Number of calls held.
EPICIO_API size_t epicio_test_call_count(void);
// Copies held call `index` (0 = oldest held) into *out; returns 1, or 0 when index is out of range.
EPICIO_API int epicio_test_call(size_t index, epicio_call* out);
// Number of calls dropped from the front of the record since the last reset.
EPICIO_API uint64_t epicio_test_dropped(void);
// Forgets every recorded call and every pigeonhole's contents, and closes the card.
EPICIO_API void epicio_test_reset(void);

// The handle of the open card, or 0 when it is closed.
EPICIO_API int32_t epicio_card_handle(void);
// Copies the four bytes last written into `pigeonhole` to out[0..3]; returns 1, or 0 (out
// untouched) when nothing was written there since the last reset.
EPICIO_API int epicio_pigeonhole(int32_t pigeonhole, uint8_t out[4]);

#ifdef __cplusplus
}
#endif
