// The values of the communications records and calls that a device works with, as Win32 numbers
// them: line functions, purge flags, the DCB's modes, parity and stop bits, line errors and the
// properties' kinds. Constants of the program's own in namespace comm; Win32 defines the same
// names as macros, so this header never meets <windows.h> (the kernel32 device passes the
// values on unread).
#pragma once

#include "devices/comm_types.h"

namespace comm {

inline constexpr DWORD MAXDWORD = kMaxDword;

inline constexpr DWORD SETXOFF = 1U;
inline constexpr DWORD SETXON = 2U;
inline constexpr DWORD SETRTS = 3U;
inline constexpr DWORD CLRRTS = 4U;
inline constexpr DWORD SETDTR = 5U;
inline constexpr DWORD CLRDTR = 6U;
inline constexpr DWORD SETBREAK = 8U;
inline constexpr DWORD CLRBREAK = 9U;

inline constexpr DWORD PURGE_TXABORT = 0x0001U;
inline constexpr DWORD PURGE_RXABORT = 0x0002U;
inline constexpr DWORD PURGE_TXCLEAR = 0x0004U;
inline constexpr DWORD PURGE_RXCLEAR = 0x0008U;

inline constexpr DWORD DTR_CONTROL_DISABLE = 0x00U;
inline constexpr DWORD DTR_CONTROL_ENABLE = 0x01U;
inline constexpr DWORD DTR_CONTROL_HANDSHAKE = 0x02U;
inline constexpr DWORD RTS_CONTROL_DISABLE = 0x00U;
inline constexpr DWORD RTS_CONTROL_ENABLE = 0x01U;
inline constexpr DWORD RTS_CONTROL_HANDSHAKE = 0x02U;
inline constexpr DWORD RTS_CONTROL_TOGGLE = 0x03U;

inline constexpr BYTE NOPARITY = 0;
inline constexpr BYTE ODDPARITY = 1;
inline constexpr BYTE EVENPARITY = 2;
inline constexpr BYTE MARKPARITY = 3;
inline constexpr BYTE SPACEPARITY = 4;
inline constexpr BYTE ONESTOPBIT = 0;
inline constexpr BYTE ONE5STOPBITS = 1;
inline constexpr BYTE TWOSTOPBITS = 2;

inline constexpr DWORD CE_RXOVER = 0x0001U;
inline constexpr DWORD CE_OVERRUN = 0x0002U;
inline constexpr DWORD CE_RXPARITY = 0x0004U;
inline constexpr DWORD CE_FRAME = 0x0008U;
inline constexpr DWORD CE_BREAK = 0x0010U;

inline constexpr DWORD SP_SERIALCOMM = 0x00000001U;
inline constexpr DWORD PST_RS232 = 0x00000001U;
inline constexpr DWORD BAUD_USER = 0x10000000U;

}  // namespace comm
