/* The program the host contract starts under Wine: "CODE "FILE"" runs until FILE exists and
   then ends with exit code CODE. It gives up after a minute (exit code 99), so that a case
   that fails before it lets the program end leaves nothing running. */
#include <windows.h>

static const wchar_t* SkipBlanks(const wchar_t* c) {
  while (*c == L' ' || *c == L'\t') ++c;
  return c;
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR arguments, int show) {
  (void)instance;
  (void)previous;
  (void)show;
  const wchar_t* c = SkipBlanks(arguments);
  DWORD code = 0;
  while (*c >= L'0' && *c <= L'9') code = code * 10 + (DWORD)(*c++ - L'0');
  c = SkipBlanks(c);
  wchar_t file[1024];
  int n = 0;
  if (*c == L'"') ++c;
  while (*c != 0 && *c != L'"' && n < 1023) file[n++] = *c++;
  file[n] = 0;
  for (int waited = 0; waited < 60000; waited += 10) {
    if (GetFileAttributesW(file) != INVALID_FILE_ATTRIBUTES) return (int)code;
    Sleep(10);
  }
  return 99;
}
