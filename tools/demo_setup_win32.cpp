// The SETUP.EXE of the demo's Windows half (tools/demo.sh builds it with
// mingw-w64): leaves the note "setup-gelaufen.txt" in the folder it was
// started in, naming that folder, as the Linux half's setup script does,
// and ends with status 0. No window: the demo shows the note afterwards.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char folder[MAX_PATH];
  const DWORD length = GetCurrentDirectoryA(sizeof folder, folder);
  if (length == 0 || length >= sizeof folder) return 1;
  HANDLE note = CreateFileA("setup-gelaufen.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (note == INVALID_HANDLE_VALUE) return 1;
  const char text[] = "Demo-Setup: eingerichtet in ";
  DWORD written = 0;
  BOOL ok = WriteFile(note, text, sizeof text - 1, &written, nullptr);
  ok = ok && WriteFile(note, folder, length, &written, nullptr);
  ok = ok && WriteFile(note, "\r\n", 2, &written, nullptr);
  ok = CloseHandle(note) && ok;
  return ok ? 0 : 1;
}
