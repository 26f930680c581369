/* Test helper: starts a program with exactly the command line given, so that tests can
   put quotes and blanks where a user would, waits for it and exits with its exit code.
   Usage: run_cmdline.exe program.exe "command line"  */
#include <stdio.h>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    fwprintf(stderr, L"usage: run_cmdline program.exe \"command line\"\n");
    return 255;
  }
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof(startup));
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process;
  if (!CreateProcessW(argv[1], argv[2], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
    fwprintf(stderr, L"CreateProcessW(%ls) failed: %lu\n", argv[1], GetLastError());
    return 255;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 255;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return (int)code;
}
