/* The entry point of console programs linked with -municode: the same as
   exe.c, with the UTF-16 command line handed to wmain. Linked as an object
   (tramole_arm64_wmain), so exe.c's entry point is never pulled in. */
#include <windows.h>
#include <stdlib.h>

void __main(void);
void TramoleRunAtExit(void);

typedef struct {
  int newmode;
} StartupInfo;
__declspec(dllimport) int __cdecl __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int glob,
                                                 StartupInfo* info);
__declspec(dllimport) void __cdecl __set_app_type(int type);

int wmain(int argc, wchar_t** argv, wchar_t** env);

int mainCRTStartup(void) {
  int argc = 0;
  wchar_t** argv = NULL;
  wchar_t** env = NULL;
  StartupInfo info = {0};
  __set_app_type(1);
  if (__wgetmainargs(&argc, &argv, &env, 0, &info) < 0) ExitProcess(255);
  __main();
  int result = wmain(argc, argv, env);
  TramoleRunAtExit();
  exit(result);
}
