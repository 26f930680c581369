/* Reads a packed executable's identity back through Windows' own calls, as Explorer and the
   properties dialog do: GetFileVersionInfoW/VerQueryValueW for the version information,
   ExtractIconExW and LoadImageW on the first group icon. Prints one line per fact, UTF-8.
   Usage: identity_reader FILE.exe [STRING-KEY...] */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

static void PrintUtf8(const char* label, const wchar_t* text) {
  char buffer[1024];
  WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, NULL, NULL);
  printf("%s%s\n", label, buffer);
}

/* A NULL icon, or one GetIconInfo cannot describe, prints "none", so each label still gets its
   line. */
static void IconSize(const char* label, HICON icon) {
  ICONINFO info;
  BITMAP bitmap;
  if (icon == NULL || !GetIconInfo(icon, &info)) {
    printf("%s none\n", label);
    return;
  }
  /* A black-and-white icon has no colour bitmap, so its mask is measured instead: for a 32x32 icon
     the mask is 32x64, and halving the height gives 32 again. */
  GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  /* A mask without colour holds the AND and XOR halves one above the other. */
  printf("%s %ldx%ld\n", label, bitmap.bmWidth,
         info.hbmColor ? bitmap.bmHeight : bitmap.bmHeight / 2);
  /* GetIconInfo creates both bitmaps for the caller, who has to delete them; the icon itself is
     left alone. */
  if (info.hbmColor) DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
}

/* Exits with 2 when no file is named, otherwise with 0 even if facts are missing, so a caller has
   to read the printed lines. */
int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  const wchar_t* file = argv[1];
  DWORD handle = 0;
  /* A size of 0 means there is no version information; data then stays NULL, "version absent" is
     printed, and free accepts the NULL. */
  const DWORD size = GetFileVersionInfoSizeW(file, &handle);
  void* data = size ? malloc(size) : NULL;
  if (data && GetFileVersionInfoW(file, 0, size, data)) {
    VS_FIXEDFILEINFO* fixed = NULL;
    UINT length = 0;
    /* The pointers VerQueryValueW returns lie inside data, which must therefore outlive their use.
       Each DWORD holds two parts, high word first: 0x00040003 and 0x00020001 print as 4.3.2.1. */
    if (VerQueryValueW(data, L"\\", (void**)&fixed, &length) && length >= sizeof *fixed)
      printf("fixed %u.%u.%u.%u product %u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS),
             LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
             LOWORD(fixed->dwFileVersionLS), HIWORD(fixed->dwProductVersionMS),
             LOWORD(fixed->dwProductVersionMS), HIWORD(fixed->dwProductVersionLS),
             LOWORD(fixed->dwProductVersionLS));
    WORD* translation = NULL;
    /* Length counts bytes: 4 are one language word and one code page word. Only the first pair is
       used. */
    if (VerQueryValueW(data, L"\\VarFileInfo\\Translation", (void**)&translation, &length) &&
        length >= 4) {
      printf("translation %04x %04x\n", translation[0], translation[1]);
      for (int i = 2; i < argc; ++i) {
        wchar_t path[256];
        wchar_t* value = NULL;
        /* Language 0x0407 with code page 1252 (0x04e4) gives the table name 040704e4. */
        swprintf(path, 256, L"\\StringFileInfo\\%04x%04x\\%ls", translation[0], translation[1],
                 argv[i]);
        char label[128];
        WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, label, sizeof label - 2, NULL, NULL);
        strcat(label, "=");
        if (VerQueryValueW(data, path, (void**)&value, &length) && value)
          PrintUtf8(label, value);
        else
          printf("%sabsent\n", label);
      }
    }
  } else {
    printf("version absent\n");
  }
  free(data);

  /* Index -1 without arrays asks for the number of icons and extracts none. */
  printf("groups %u\n", ExtractIconExW(file, -1, NULL, NULL, 0));
  HICON large = NULL, small = NULL;
  if (ExtractIconExW(file, 0, &large, &small, 1) > 0) {
    IconSize("large", large);
    IconSize("small", small);
  }
  /* Mapped as data, the file runs no code. If this fails, no "load" lines are printed. */
  HMODULE module = LoadLibraryExW(file, NULL, LOAD_LIBRARY_AS_DATAFILE);
  for (int i = 0; module && i < 3; ++i) {
    static const int sizes[] = {16, 32, 256};
    char label[32];
    snprintf(label, sizeof label, "load %d", sizes[i]);
    /* Looks the group up by resource ID 1, while ExtractIconExW above goes by position. */
    IconSize(label,
             (HICON)LoadImageW(module, MAKEINTRESOURCEW(1), IMAGE_ICON, sizes[i], sizes[i], 0));
  }
  return 0;
}
