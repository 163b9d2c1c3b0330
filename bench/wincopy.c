/* The Windows benchmark's floor: a plain Win32 copy of one file with
 * ReadFile and WriteFile in pieces of 32 KiB, the stubs' piece size.
 *   sfx-bench-wincopy <from> <to>
 * Exit code 0 when every byte was copied. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

int main(int argc, char** argv) {
  static char piece[32768];
  HANDLE from, to;
  DWORD got, put;
  if (argc != 3) return 2;
  from = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  to = CreateFileA(argv[2], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (from == INVALID_HANDLE_VALUE || to == INVALID_HANDLE_VALUE) return 1;
  while (ReadFile(from, piece, sizeof piece, &got, NULL) && got > 0) {
    if (!WriteFile(to, piece, got, &put, NULL) || put != got) return 1;
  }
  CloseHandle(from);
  return CloseHandle(to) ? 0 : 1;
}
