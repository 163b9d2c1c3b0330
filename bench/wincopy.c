/* The Windows benchmark's floor: a plain Win32 copy with ReadFile and
 * WriteFile in pieces of 32 KiB, the stubs' piece size; of one file, or of
 * a folder's tree file by file (folders created on the way), so that the
 * copy creates the files an extraction creates.
 *   sfx-bench-wincopy <from file or folder> <to>
 * Exit code 0 when every byte was copied. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

static char piece[32768];

static int CopyOne(const char* from, const char* to) {
  HANDLE in, out;
  DWORD got, put;
  int ok = 1;
  in = CreateFileA(from, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  if (in == INVALID_HANDLE_VALUE) return 0;
  out = CreateFileA(to, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (out == INVALID_HANDLE_VALUE) {
    CloseHandle(in);
    return 0;
  }
  while (ok && ReadFile(in, piece, sizeof piece, &got, NULL) && got > 0) {
    ok = WriteFile(out, piece, got, &put, NULL) && put == got;
  }
  CloseHandle(in);
  return CloseHandle(out) && ok;
}

/* from and to: folders, room for MAX_PATH characters each. */
static int CopyTree(char* from, char* to) {
  WIN32_FIND_DATAA found;
  HANDLE search;
  size_t nf = lstrlenA(from), nt = lstrlenA(to);
  int ok = 1;
  if (!CreateDirectoryA(to, NULL) && GetLastError() != ERROR_ALREADY_EXISTS) return 0;
  if (nf + 3 >= MAX_PATH) return 0;
  lstrcpyA(from + nf, "\\*");
  search = FindFirstFileA(from, &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  do {
    const char* n = found.cFileName;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    if (nf + 2 + lstrlenA(n) >= MAX_PATH || nt + 2 + lstrlenA(n) >= MAX_PATH) {
      ok = 0;
      break;
    }
    from[nf] = '\\';
    lstrcpyA(from + nf + 1, n);
    to[nt] = '\\';
    lstrcpyA(to + nt + 1, n);
    ok = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? CopyTree(from, to)
                                                             : CopyOne(from, to);
  } while (ok && FindNextFileA(search, &found));
  FindClose(search);
  from[nf] = 0;
  to[nt] = 0;
  return ok;
}

int main(int argc, char** argv) {
  char from[MAX_PATH], to[MAX_PATH];
  DWORD a;
  if (argc != 3 || lstrlenA(argv[1]) >= MAX_PATH || lstrlenA(argv[2]) >= MAX_PATH) return 2;
  a = GetFileAttributesA(argv[1]);
  if (a == INVALID_FILE_ATTRIBUTES) return 1;
  if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return CopyOne(argv[1], argv[2]) ? 0 : 1;
  lstrcpyA(from, argv[1]);
  lstrcpyA(to, argv[2]);
  return CopyTree(from, to) ? 0 : 1;
}
