/* The console's output code page, for the tests of a program that must put
 * it back: "console_cp" prints it, "console_cp set N" changes it (so a test
 * can show that a change made by one program is seen by the next). */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv) {
  if (argc == 3 && strcmp(argv[1], "set") == 0) return SetConsoleOutputCP((UINT)atoi(argv[2])) ? 0 : 1;
  printf("console output code page %u\n", GetConsoleOutputCP());
  return 0;
}
