/*
 * A host program in C89 that loads TRAMOLEW.dll at run time by its full
 * path and looks up all seven exports with GetProcAddress, typed with the
 * header's PFN_ types alone. It prints what host.c prints.
 *
 *   dynamic_host DLL-PATH PRINTER
 */
#include <stdio.h>
#include <windows.h>

#include "tramolew.h"

/* GetProcAddress's result as a function pointer of the export's own type. */
#define LOOKUP(dll, name) ((PFN_##name)(void (*)(void))GetProcAddress((dll), #name))

static int ShowText(PFN_DALVIRE_GetErrorMsg getText, tramolew_int32 code) {
  const char* text = getText(code);
  if (text == 0) {
    printf("code %ld: got a null text, expected a text\n", (long)code);
    return 1;
  }
  printf("code %ld: \"%s\"\n", (long)code, text);
  return 0;
}

int main(int argc, char** argv) {
  static const char* const names[5] = {"DALVIRE_SettingExport", "DALVIRE_SettingImport",
                                       "DALVIRE_PersonalInfoImport", "DALVIRE_DefaultSetting",
                                       "DALVIRE_FixSetting"};
  PFN_DALVIRE_SettingExport operations[5];
  PFN_DALVIRE_GetErrorMsg getText;
  PFN_SetChildInfo setChildInfo;
  HMODULE dll;
  int failed = 0;
  int i;

  if (argc != 3) {
    fprintf(stderr, "usage: dynamic_host DLL-PATH PRINTER\n");
    return 2;
  }
  dll = LoadLibraryA(argv[1]);
  if (dll == 0) {
    printf("LoadLibrary(%s): got error %lu, expected the DLL loaded\n", argv[1], (unsigned long)GetLastError());
    return 1;
  }
  getText = LOOKUP(dll, DALVIRE_GetErrorMsg);
  operations[0] = LOOKUP(dll, DALVIRE_SettingExport);
  operations[1] = LOOKUP(dll, DALVIRE_SettingImport);
  operations[2] = LOOKUP(dll, DALVIRE_PersonalInfoImport);
  operations[3] = LOOKUP(dll, DALVIRE_DefaultSetting);
  operations[4] = LOOKUP(dll, DALVIRE_FixSetting);
  setChildInfo = LOOKUP(dll, SetChildInfo);
  if (getText == 0 || setChildInfo == 0) {
    printf("GetProcAddress: got no DALVIRE_GetErrorMsg or SetChildInfo, expected both\n");
    FreeLibrary(dll);
    return 1;
  }

  printf("host loads %s %s at run time\n", TRAMOLEW_DLL_NAME, TRAMOLEW_VERSION);
  failed |= ShowText(getText, 0);
  failed |= ShowText(getText, 15);
  failed |= ShowText(getText, -1);
  for (i = 0; i < 5; ++i) {
    if (operations[i] == 0) {
      printf("GetProcAddress(%s): got nothing, expected the export\n", names[i]);
      failed = 1;
      continue;
    }
    printf("%s(%s) = %ld\n", names[i], argv[2], (long)operations[i](argv[2], (tramolew_uintptr)0x1234abcd));
    fflush(stdout);
    printf("%s(No Such Printer) = %ld\n", names[i], (long)operations[i]("No Such Printer", 1));
  }
  printf("SetChildInfo() = %ld\n", (long)setChildInfo());
  FreeLibrary(dll);
  return failed;
}
