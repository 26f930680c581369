/* Finds resources of an executable as a program does: FindResourceExW on the file loaded as
   data, each type and name given as the program would ask ("#16" for a number, a name as
   written), then SizeofResource. Prints "found TYPE NAME LANGUAGE SIZE" or "missing TYPE NAME
   LANGUAGE" per triple.
   Usage: resource_finder FILE.exe [TYPE NAME LANGUAGE]... */
#include <stdio.h>
#include <wchar.h>
#include <windows.h>

static void Print(const char* what, const wchar_t* type, const wchar_t* name, const wchar_t* lang) {
  char text[512];
  WideCharToMultiByte(CP_UTF8, 0, type, -1, text, 160, NULL, NULL);
  printf("%s %s", what, text);
  WideCharToMultiByte(CP_UTF8, 0, name, -1, text, 160, NULL, NULL);
  printf(" %s", text);
  WideCharToMultiByte(CP_UTF8, 0, lang, -1, text, 160, NULL, NULL);
  printf(" %s", text);
}

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  HMODULE module = LoadLibraryExW(argv[1], NULL, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) {
    printf("not loaded %lu\n", GetLastError());
    return 1;
  }
  for (int i = 2; i + 2 < argc; i += 3) {
    const WORD language = (WORD)wcstoul(argv[i + 2], NULL, 0);
    HRSRC found = FindResourceExW(module, argv[i], argv[i + 1], language);
    if (found) {
      Print("found", argv[i], argv[i + 1], argv[i + 2]);
      printf(" %lu\n", SizeofResource(module, found));
    } else {
      Print("missing", argv[i], argv[i + 1], argv[i + 2]);
      printf("\n");
    }
  }
  return 0;
}
