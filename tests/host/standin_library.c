/*
 * Stand-ins for TRAMOLEW.dll that the doctor must see through, one source
 * in variants:
 *   STANDIN_ANSI     an older build: its own path, the data file, the
 *                    printer, the driver path and the companion all go
 *                    through the ANSI calls (GetModuleFileNameA,
 *                    CreateFileA, OpenPrinterA, GetPrinterDriverA,
 *                    LoadLibraryA), so a driver directory outside the ANSI
 *                    code page is reached by its '?' form; its texts are
 *                    empty
 *   STANDIN_BUILTIN  the same forwarding, but texts of its own ("Built-in
 *                    text N"): it never opens the data file
 */
#include <windows.h>
#include <winspool.h>
#include <stdint.h>
#include <string.h>

#define EXPORT __declspec(dllexport)

#if !defined(STANDIN_BUILTIN)
static char g_data_path[MAX_PATH];
#endif

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  (void)reserved;
#if defined(STANDIN_BUILTIN)
  (void)module;
  (void)reason;
#else
  if (reason == DLL_PROCESS_ATTACH) {
    DWORD n = GetModuleFileNameA(module, g_data_path, MAX_PATH);
    char* cut = n ? strrchr(g_data_path, '\\') : NULL;
    if (cut && (size_t)(cut - g_data_path) + 14 < MAX_PATH) {
      strcpy(cut + 1, "TRAMOLED.QDF");
      HANDLE file = CreateFileA(g_data_path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, NULL);
      if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
  }
#endif
  return TRUE;
}

EXPORT int32_t WINAPI SetChildInfo(void) { return 0; }

EXPORT const char* WINAPI DALVIRE_GetErrorMsg(int32_t code) {
#if defined(STANDIN_BUILTIN)
  static char text[32];
  wsprintfA(text, "Built-in text %d", (int)code);
  return text;
#else
  (void)code;
  return "";
#endif
}

typedef int32_t(WINAPI* Entry)(const char*, uintptr_t);

static int32_t Forward(const char* name, const char* printer, uintptr_t value) {
  int32_t result = 99;
  HANDLE handle = NULL;
  if (!printer || !OpenPrinterA((char*)printer, &handle, NULL)) return result;
  DWORD needed = 0;
  GetPrinterDriverA(handle, NULL, 2, NULL, 0, &needed);
  BYTE* block = needed ? (BYTE*)GlobalAlloc(GPTR, needed) : NULL;
  if (block && GetPrinterDriverA(handle, NULL, 2, block, needed, &needed)) {
    const char* driver = ((DRIVER_INFO_2A*)block)->pDriverPath;
    char path[MAX_PATH];
    const char* cut = driver ? strrchr(driver, '\\') : NULL;
    if (cut && (size_t)(cut - driver) + 14 < MAX_PATH) {
      memcpy(path, driver, (size_t)(cut - driver) + 1);
      strcpy(path + (cut - driver) + 1, "TRAMOLEU.DLL");
      HMODULE companion = LoadLibraryA(path);
      if (companion) {
        FARPROC address = GetProcAddress(companion, name);
        if (address) result = ((Entry)(void*)address)(printer, value);
        FreeLibrary(companion);
      }
    }
  }
  if (block) GlobalFree(block);
  ClosePrinter(handle);
  return result;
}

#define FORWARD(name) \
  EXPORT int32_t WINAPI name(const char* printer, uintptr_t value) { return Forward(#name, printer, value); }

FORWARD(DALVIRE_SettingExport)
FORWARD(DALVIRE_SettingImport)
FORWARD(DALVIRE_PersonalInfoImport)
FORWARD(DALVIRE_DefaultSetting)
FORWARD(DALVIRE_FixSetting)
