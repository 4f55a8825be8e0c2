// The communications API that COMMPORT is written against: the Win32 subset it uses, with
// Win32's names, records and meaning, declared in namespace comm on every system, over a table
// of handles (comm_handles.cpp). A handle stands for a device (devices/comm_device.h) that the
// opener picked for the name CreateFileA is given: the system's serial port, a device server,
// or a device a test put in place. Private to the serial channel's library: nothing outside
// serial/ includes this header.
#pragma once

#include <cstdint>

#include "devices/comm_types.h"
#include "devices/comm_values.h"
#include "devices/device_failure.h"
#include "devices/device_opener.h"
#include "devices/device_side.h"
#include "ports/resolved_device.h"

namespace comm {

using BOOL = int;
using HANDLE = void*;
using LPCSTR = const char*;
using LPSTR = char*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPDWORD = DWORD*;
struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

inline constexpr DWORD GENERIC_READ = 0x80000000U;
inline constexpr DWORD GENERIC_WRITE = 0x40000000U;
inline constexpr DWORD OPEN_EXISTING = 3U;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80U;

inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2U;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5U;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6U;
inline constexpr DWORD ERROR_GEN_FAILURE = 31U;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32U;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50U;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87U;
inline constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167U;
inline constexpr DWORD ERROR_BAD_DEVICE = 1200U;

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

// CreateFileA as COMMPORT calls it, the device opened by `opener` rather than by the table of
// transports in place (a collection's own devices).
HANDLE CreateFileThrough(const CommDeviceOpener& opener, LPCSTR fileName, DWORD desiredAccess,
                         DWORD creationDisposition);
// Why the last communications call of this thread failed: its kind as the device said it, and
// words for the operator with the device it was about; no failure when it did not.
DeviceFailure LastCommFailure();
// The device that `handle` was opened on, as DeviceOfCommName resolved its name.
ResolvedDevice OpenedDevice(HANDLE handle);
// What the device behind `handle` has beside the Win32 calls (its notes, why it went, the
// pause it gives); the side of no device for a handle the table does not hold.
DeviceSide& SideOf(HANDLE handle);

}  // namespace comm
