// The communications API that COMMPORT is written against: the Win32 subset it uses, with
// Win32's names, records and meaning, declared in namespace comm on every system. A handle
// stands for a device (platform/comm_device.h) chosen by the name CreateFileA is given: the
// system's serial port (kernel32 on Windows, termios on POSIX), a network connection, or a
// device a test put in place. Nothing outside platform/ and the channel's implementation
// (serial/commport.cpp) includes this header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devices/comm_device.h"
#include "devices/comm_types.h"

namespace comm {

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
inline constexpr DWORD MAXDWORD = kMaxDword;

inline constexpr DWORD GENERIC_READ = 0x80000000U;
inline constexpr DWORD GENERIC_WRITE = 0x40000000U;
inline constexpr DWORD OPEN_EXISTING = 3U;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80U;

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

inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2U;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5U;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6U;
inline constexpr DWORD ERROR_GEN_FAILURE = 31U;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32U;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50U;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87U;
inline constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167U;
inline constexpr DWORD ERROR_BAD_DEVICE = 1200U;

inline constexpr DWORD SP_SERIALCOMM = 0x00000001U;
inline constexpr DWORD PST_RS232 = 0x00000001U;
inline constexpr DWORD BAUD_USER = 0x10000000U;

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
BOOL CloseHandle(HANDLE handle);
BOOL GetCommProperties(HANDLE handle, COMMPROP* properties);
BOOL SetupComm(HANDLE handle, DWORD inQueue, DWORD outQueue);
BOOL GetCommState(HANDLE handle, DCB* dcb);
BOOL SetCommState(HANDLE handle, DCB* dcb);
BOOL ClearCommError(HANDLE handle, LPDWORD errors, COMSTAT* status);
BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD toWrite, LPDWORD written,
               LPOVERLAPPED overlapped);
BOOL EscapeCommFunction(HANDLE handle, DWORD function);
BOOL PurgeComm(HANDLE handle, DWORD flags);
BOOL GetCommTimeouts(HANDLE handle, COMMTIMEOUTS* timeouts);
BOOL SetCommTimeouts(HANDLE handle, COMMTIMEOUTS* timeouts);
DWORD GetLastError();
void SetLastError(DWORD error);
int wsprintfA(LPSTR buffer, LPCSTR format, ...) __attribute__((format(printf, 2, 3)));

// What the Win32 subset does not offer by those names, the same on every system.

// CreateFileA as COMMPORT calls it, the device found by `opener` rather than by the one
// installed for tests or the system's (a collection's own devices).
HANDLE CreateFileThrough(const CommDeviceOpener& opener, LPCSTR fileName, DWORD desiredAccess,
                         DWORD creationDisposition);
// The device that a name given to CreateFileA stands for: on POSIX the path that COM<n>
// resolves to, on Windows the name itself; a network address as it is.
std::string CommDevicePath(const char* name);
// Why the last communications call of this thread failed, in words for the operator, with the
// device it was about.
std::string LastCommErrorText();
// What the device behind `handle` has to say of itself since it was last asked (a device
// server that set another speed than asked, a link that sets none); nothing for a port.
std::vector<std::string> TakeCommNotes(HANDLE handle);
// The device that `handle` was opened on, as CommDevicePath gave it.
std::string CommDeviceName(HANDLE handle);
// Why the device behind `handle` went, where it says more than that it went (a network link).
std::string CommLossWords(HANDLE handle);

}  // namespace comm
