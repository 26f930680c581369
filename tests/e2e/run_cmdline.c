/* Test helper: starts a program with exactly the command line given, so that tests can
   put quotes and blanks where a user would, waits for it and exits with its exit code. It
   also prints the whole code ("run_cmdline: exit code N"), since a Unix exit status keeps
   only 8 bits of it. With a third argument, the program's standard error handle is that
   file (created anew), as a shell's redirection gives it.
   Usage: run_cmdline.exe program.exe "command line" [stderr-file]  */
#include <stdio.h>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3 && argc != 4) {
    fwprintf(stderr, L"usage: run_cmdline program.exe \"command line\" [stderr-file]\n");
    return 255;
  }
  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof(startup));
  startup.cb = sizeof(startup);
  HANDLE errorFile = INVALID_HANDLE_VALUE;
  if (argc == 4) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    errorFile = CreateFileW(argv[3], GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL);
    if (errorFile == INVALID_HANDLE_VALUE) {
      fwprintf(stderr, L"CreateFileW(%ls) failed: %lu\n", argv[3], GetLastError());
      return 255;
    }
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = NULL;
    startup.hStdOutput = NULL;
    startup.hStdError = errorFile;
  }
  PROCESS_INFORMATION process;
  if (!CreateProcessW(argv[1], argv[2], NULL, NULL, argc == 4, 0, NULL, NULL, &startup, &process)) {
    fwprintf(stderr, L"CreateProcessW(%ls) failed: %lu\n", argv[1], GetLastError());
    return 255;
  }
  if (errorFile != INVALID_HANDLE_VALUE) CloseHandle(errorFile);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 255;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  wprintf(L"run_cmdline: exit code %lu\n", code);
  return (int)code;
}
