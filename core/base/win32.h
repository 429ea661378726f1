#pragma once
// The Windows headers in the one order that works: Winsock before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
