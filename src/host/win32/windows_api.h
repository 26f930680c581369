// <windows.h> for the Win32 host and the program entry only. Windows maps names such as
// FindResource and MessageBox to their W forms by macro; those names are also Host
// methods, so the macros are removed and the W functions are always called by full name.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// The shell header needs the types windows.h declares, so it comes after it.
#include <shellapi.h>
// The task dialog, from the common controls of version 6.
#include <commctrl.h>

#undef CreateDirectory
#undef CreateFile
#undef DeleteFile
#undef CreateMutex
#undef FindFirstFile
#undef FindWindow
#undef FindNextFile
#undef FindResource
#undef FormatMessage
#undef GetCommandLine
#undef GetFileAttributes
#undef GetModuleFileName
#undef GetTempFileName
#undef GetTempPath
#undef GetWindowsDirectory
#undef GetSystemDirectory
#undef LCMapString
#undef MessageBox
#undef RemoveDirectory
#undef SetFileAttributes
#undef ShellExecute
#undef SendMessage
#undef ShellExecuteEx

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide text is UTF-16");
