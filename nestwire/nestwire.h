// libnestwire: the EPIC adapter library. Holds the one EPIC card handle and, per
// channel, a value and a pigeonhole register, and writes values into the card's pigeonholes through
// EPICIO (libepicio). Every export is a plain C function of no argument or one 32-bit argument
// returning a 32-bit integer. The station does not link against the library: it loads
// libnestwire.so by file name at run time and resolves these names; this header
// documents the exports and serves C and C++ callers that do link.
#pragma once

#include <stdint.h>

#if defined(_WIN32)
#define NESTWIRE_API __declspec(dllexport)
#else
#define NESTWIRE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Card: 1 if a card is open after the call, else 0 / 1 if no card is open after the call, else 0.
NESTWIRE_API int32_t OpenEpic(void);
NESTWIRE_API int32_t CloseEpic(void);

// Plain channels, three exports each (see channels.def): <C>CallRet(v) stores v (scaled for ROLL,
// PITCH, TOTAL, INTERNAL, EXTERNAL) and returns v unchanged; <C>PHCallRet(p) stores and returns p;
// Send<C>PH() sends the value's low 8 bits as byte 0 (bytes 1-3 zero) and returns SendPH's result.
#define NESTWIRE_CHANNEL(name, scaling)                 \
    NESTWIRE_API int32_t name##CallRet(int32_t value);  \
    NESTWIRE_API int32_t name##PHCallRet(int32_t pigeonhole); \
    NESTWIRE_API int32_t Send##name##PH(void);
#include "nestwire/channels.def"
#undef NESTWIRE_CHANNEL

// Derived channels: the wing-fuel step from the INTERNAL register to the INTWING pigeonhole, the
// reservoir value from the TOTAL register to the INTRES pigeonhole. Senders return SendPH's result.
NESTWIRE_API int32_t INTWINGPHCallRet(int32_t pigeonhole);
NESTWIRE_API int32_t INTRESPHCallRet(int32_t pigeonhole);
NESTWIRE_API int32_t SendINTWINGPH(void);
NESTWIRE_API int32_t SendFUELRESPH(void);

// Light words: the sender writes the word as four bytes, little-endian, and returns the word.
NESTWIRE_API int32_t LBPHCallRet(int32_t pigeonhole);
NESTWIRE_API int32_t LB2PHCallRet(int32_t pigeonhole);
NESTWIRE_API int32_t LB3PHCallRet(int32_t pigeonhole);
NESTWIRE_API int32_t SendLBPH(int32_t word);
NESTWIRE_API int32_t SendLB2PH(int32_t word);
NESTWIRE_API int32_t SendLB3PH(int32_t word);

// Gear: the setters store the float truncated toward zero and return 0; SendGearTrans sends the
// gear byte (1 nose, 2 left, 4 right, each for a state of exactly 1) to pigeonhole 5.
NESTWIRE_API int32_t SendNoseGear(float state);
NESTWIRE_API int32_t SendLeftGear(float state);
NESTWIRE_API int32_t SendRightGear(float state);
NESTWIRE_API int32_t SendGearTrans(void);

#ifdef __cplusplus
}
#endif
