/* The entry point of libraries. */
#include <windows.h>

void __main(void);
void TramoleRunAtExit(void);

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);

/* Libraries: constructors before the library's own DllMain sees the
   attach, destructors after it has seen the detach. */
BOOL WINAPI DllMainCRTStartup(HINSTANCE module, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) __main();
  BOOL result = DllMain(module, reason, reserved);
  if (reason == DLL_PROCESS_ATTACH && !result) TramoleRunAtExit();
  if (reason == DLL_PROCESS_DETACH) TramoleRunAtExit();
  return result;
}

