/* The sample's setup program: it writes installed.txt beside the setup that started it (the
   folder above the one the launcher unpacked it into) and ends. */
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR arguments, int show) {
  (void)instance, (void)previous, (void)arguments, (void)show;
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(NULL, path, MAX_PATH);
  for (int up = 0; up < 2 && length > 0; --length)
    if (path[length - 1] == L'\\') ++up;
  if (length + 16 >= MAX_PATH) return 1;
  lstrcpyW(path + length + 1, L"installed.txt");
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  WriteFile(file, "hello from the setup\r\n", 22, &written, NULL);
  CloseHandle(file);
  return 0;
}
