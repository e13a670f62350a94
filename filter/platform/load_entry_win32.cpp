// load_entry_win32.cpp: the library's load entry point. The filter has no global state to set
// up or tear down, so every notification (process or thread, attach or detach) succeeds.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
