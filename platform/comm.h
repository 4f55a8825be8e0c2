// The communications API that COMMPORT is written against: the Win32 subset it uses.
// On Windows this is <windows.h> itself; elsewhere the same names and records are declared
// here and implemented over termios (comm_posix.cpp).
#pragma once

#ifdef _WIN32
#include "platform/win32_lean.h"
#else
#include <cstdint>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using HANDLE = void*;
using LPCSTR = const char*;
using LPSTR = char*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPDWORD = DWORD*;

#define TRUE 1
#define FALSE 0
// All ones, not null, so testing the result of CreateFileA against nullptr does not detect a
// failed open.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))
#define MAXDWORD 0xffffffffU

#define GENERIC_READ 0x80000000U
#define GENERIC_WRITE 0x40000000U
#define OPEN_EXISTING 3U
#define FILE_ATTRIBUTE_NORMAL 0x80U

// Codes for EscapeCommFunction, one per call. They are not flags: SETXOFF | SETXON is 3, which is
// SETRTS.
#define SETXOFF 1U
#define SETXON 2U
#define SETRTS 3U
#define CLRRTS 4U
#define SETDTR 5U
#define CLRDTR 6U
#define SETBREAK 8U
#define CLRBREAK 9U

// Flags for PurgeComm, which do combine: PURGE_RXABORT | PURGE_RXCLEAR is 0x000A and leaves the
// sending side alone.
#define PURGE_TXABORT 0x0001U
#define PURGE_RXABORT 0x0002U
#define PURGE_TXCLEAR 0x0004U
#define PURGE_RXCLEAR 0x0008U

// Values for the two-bit fields fDtrControl and fRtsControl of DCB; the highest, 3, just fits.
#define DTR_CONTROL_DISABLE 0x00U
#define DTR_CONTROL_ENABLE 0x01U
#define DTR_CONTROL_HANDSHAKE 0x02U
#define RTS_CONTROL_DISABLE 0x00U
#define RTS_CONTROL_ENABLE 0x01U
#define RTS_CONTROL_HANDSHAKE 0x02U
#define RTS_CONTROL_TOGGLE 0x03U

#define NOPARITY 0
#define ODDPARITY 1
#define EVENPARITY 2
#define MARKPARITY 3
#define SPACEPARITY 4
// StopBits holds a code, not a count: one stop bit is 0, and a plain 1 asks for one and a half.
#define ONESTOPBIT 0
#define ONE5STOPBITS 1
#define TWOSTOPBITS 2

// Bits of the error word that ClearCommError fills in. Several can be set at once, so test with &:
// 0x000A is an overrun together with a framing error.
#define CE_RXOVER 0x0001U
#define CE_OVERRUN 0x0002U
#define CE_RXPARITY 0x0004U
#define CE_FRAME 0x0008U
#define CE_BREAK 0x0010U

// The numbers are those of Win32, so code that compares GetLastError() with these names reads the
// same on either platform.
#define ERROR_FILE_NOT_FOUND 2U
#define ERROR_ACCESS_DENIED 5U
#define ERROR_INVALID_HANDLE 6U
#define ERROR_GEN_FAILURE 31U
#define ERROR_SHARING_VIOLATION 32U
#define ERROR_NOT_SUPPORTED 50U
#define ERROR_INVALID_PARAMETER 87U
#define ERROR_BAD_DEVICE 1200U
#define ERROR_DEVICE_NOT_CONNECTED 1167U

#define SP_SERIALCOMM 0x00000001U
#define PST_RS232 0x00000001U
#define BAUD_USER 0x10000000U

// The bit fields from fBinary to fDummy2 add up to 32 and share one DWORD. A field made wider has
// to take its bits from fDummy2, or the flags spill into a second DWORD.
struct DCB {
  DWORD DCBlength;
  DWORD BaudRate;
  DWORD fBinary : 1;
  DWORD fParity : 1;
  DWORD fOutxCtsFlow : 1;
  DWORD fOutxDsrFlow : 1;
  DWORD fDtrControl : 2;
  DWORD fDsrSensitivity : 1;
  DWORD fTXContinueOnXoff : 1;
  DWORD fOutX : 1;
  DWORD fInX : 1;
  DWORD fErrorChar : 1;
  DWORD fNull : 1;
  DWORD fRtsControl : 2;
  DWORD fAbortOnError : 1;
  DWORD fDummy2 : 17;
  WORD wReserved;
  WORD XonLim;
  WORD XoffLim;
  BYTE ByteSize;
  BYTE Parity;
  BYTE StopBits;
  char XonChar;
  char XoffChar;
  char ErrorChar;
  char EofChar;
  char EvtChar;
  WORD wReserved1;
};
// Three DWORDs (12 bytes), three WORDs (6), eight single bytes (8) and the last WORD (2) make 28
// with no padding.
static_assert(sizeof(DCB) == 28, "DCB must keep the Win32 layout");

// Seven one-bit flags and 25 reserved bits fill the first DWORD; the two byte counts of the queues
// follow it.
struct COMSTAT {
  DWORD fCtsHold : 1;
  DWORD fDsrHold : 1;
  DWORD fRlsdHold : 1;
  DWORD fXoffHold : 1;
  DWORD fXoffSent : 1;
  DWORD fEof : 1;
  DWORD fTxim : 1;
  DWORD fReserved : 25;
  DWORD cbInQue;
  DWORD cbOutQue;
};

struct COMMPROP {
  WORD wPacketLength;
  WORD wPacketVersion;
  DWORD dwServiceMask;
  DWORD dwReserved1;
  DWORD dwMaxTxQueue;
  DWORD dwMaxRxQueue;
  DWORD dwMaxBaud;
  DWORD dwProvSubType;
  DWORD dwProvCapabilities;
  DWORD dwSettableParams;
  DWORD dwSettableBaud;
  WORD wSettableData;
  WORD wSettableStopParity;
  DWORD dwCurrentTxQueue;
  DWORD dwCurrentRxQueue;
  DWORD dwProvSpec1;
  DWORD dwProvSpec2;
  // Sixteen bits wide like the Windows WCHAR; wchar_t is usually 32 bits on POSIX systems and
  // would change the record's size.
  std::uint16_t wcProvChar[1];
};

// Times are in milliseconds. A total is the multiplier times the bytes asked for, plus the
// constant: 2 and 100 allow a 50-byte read 200 ms.
struct COMMTIMEOUTS {
  DWORD ReadIntervalTimeout;
  DWORD ReadTotalTimeoutMultiplier;
  DWORD ReadTotalTimeoutConstant;
  DWORD WriteTotalTimeoutMultiplier;
  DWORD WriteTotalTimeoutConstant;
};

// Declared but not defined, like OVERLAPPED below: the signatures compile, but callers here have
// no record to fill in and pass a null pointer.
struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
BOOL CloseHandle(HANDLE handle);
BOOL GetCommProperties(HANDLE handle, COMMPROP* properties);
BOOL SetupComm(HANDLE handle, DWORD inQueue, DWORD outQueue);
BOOL GetCommState(HANDLE handle, DCB* dcb);
// Takes the whole DCB, so to change one setting, fill the record with GetCommState first and alter
// only that field.
BOOL SetCommState(HANDLE handle, DCB* dcb);
BOOL ClearCommError(HANDLE handle, LPDWORD errors, COMSTAT* status);
// A read that times out can succeed with fewer bytes than asked for, even none, so callers must go
// by the count in `read`.
BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD toWrite, LPDWORD written,
               LPOVERLAPPED overlapped);
BOOL EscapeCommFunction(HANDLE handle, DWORD function);
BOOL PurgeComm(HANDLE handle, DWORD flags);
BOOL GetCommTimeouts(HANDLE handle, COMMTIMEOUTS* timeouts);
BOOL SetCommTimeouts(HANDLE handle, COMMTIMEOUTS* timeouts);
DWORD GetLastError();
void SetLastError(DWORD error);
// There is no size parameter, so the buffer must be large enough for the whole text. The attribute
// has the compiler check the arguments against the format.
int wsprintfA(LPSTR buffer, LPCSTR format, ...) __attribute__((format(printf, 2, 3)));
#endif

#include <string>
#include <vector>

// What the operating system does not offer in the Win32 subset, the same on every platform.

// The device that a name given to CreateFileA stands for: on POSIX the path that COM<n>
// resolves to, on Windows the name itself.
std::string CommDevicePath(const char* name);

// Why the last communications call of this thread failed, in words for the operator.
std::string LastCommErrorText();
