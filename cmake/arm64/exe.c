/* The entry point of console programs: arguments from msvcrt, the
   constructors, main, the destructors, and msvcrt's exit. */
#include <windows.h>
#include <stdlib.h>

void __main(void);
void TramoleRunAtExit(void);

/* The 'newmode' record msvcrt's __getmainargs takes. */
typedef struct {
  int newmode;
} StartupInfo;
__declspec(dllimport) int __cdecl __getmainargs(int* argc, char*** argv, char*** env, int glob, StartupInfo* info);
__declspec(dllimport) void __cdecl __set_app_type(int type);

int main(int argc, char** argv, char** env);

/* Console programs. */
int mainCRTStartup(void) {
  int argc = 0;
  char** argv = NULL;
  char** env = NULL;
  StartupInfo info = {0};
  __set_app_type(1);
  if (__getmainargs(&argc, &argv, &env, 0, &info) < 0) ExitProcess(255);
  __main();
  int result = main(argc, argv, env);
  TramoleRunAtExit();
  exit(result);
}

