// The Win32 platform layer of the real stubs: every service of
// shell/platform.h, on the ANSI entry points on Windows 95, 98 and Me and on
// the wide-character (UTF-16) ones on NT, chosen once at start.
// State: the entry points of the chosen form, the instance handle, the two
// dialogs and which one is current.
// Failures are reported to the logic as the platform header describes; this
// layer shows no message of its own. Built only by the cross compiler.
#if !defined(_WIN32)
#error "platform_win32.cpp is the Windows layer; the host build uses shell/posix/"
#endif

#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
#include <shellapi.h>

#include "shell/callbacks.h"
#include "shell/platform.h"
#include "shell/utf8.h"
#include "shell/wide_path.h"
#include "shell/win32/win32_startup.h"

// ---------------------------------------------------------------- entry points
//
// Every call of this layer that takes or gives text exists in two forms: A
// (the ANSI code page) and W (UTF-16). Windows 95, 98 and Me implement the A
// forms only (most W names are there, as stubs that fail); on NT only the W
// forms reach a name beyond the ANSI code page and a path beyond MAX_PATH.
// So none of them is imported: at start one loop looks each up by name, in
// the form the system wants, into one table. The two forms of a call take
// the same arguments at the same places (a structure of the call holds its
// strings as pointers either way), so each call site serves both: the table
// is typed by the A forms, and every text argument goes through SysText or
// SysPath, which on NT give its UTF-16 form. The logic's names and paths are
// ANSI on Windows 9x and UTF-8 on NT; they meet UTF-16 here only.
namespace {

struct EntryPoints {  // in the order of kEntryNames
  decltype(&CreateFileA) createFile;
  decltype(&CreateDirectoryA) createDirectory;
  decltype(&DeleteFileA) deleteFile;
  decltype(&RemoveDirectoryA) removeDirectory;
  decltype(&GetFileAttributesA) getFileAttributes;
  decltype(&SetFileAttributesA) setFileAttributes;
  decltype(&SetCurrentDirectoryA) setCurrentDirectory;
  decltype(&GetCurrentDirectoryA) getCurrentDirectory;
  decltype(&GetFullPathNameA) getFullPathName;
  decltype(&GetModuleFileNameA) getModuleFileName;
  decltype(&GetDiskFreeSpaceExA) getDiskFreeSpaceEx;  // missing on the first Windows 95
  decltype(&CreateProcessA) createProcess;
  decltype(&GetCommandLineA) getCommandLine;
  decltype(&FormatMessageA) formatMessage;
  decltype(&CreateDialogParamA) createDialogParam;
  decltype(&DialogBoxParamA) dialogBoxParam;
  decltype(&GetMessageA) getMessage;
  decltype(&PeekMessageA) peekMessage;
  decltype(&IsDialogMessageA) isDialogMessage;
  decltype(&DispatchMessageA) dispatchMessage;
  decltype(&SendDlgItemMessageA) sendDlgItemMessage;
  decltype(&MessageBoxA) messageBox;
  decltype(&GetTextExtentPoint32A) getTextExtentPoint32;
  decltype(&SHBrowseForFolderA) shBrowseForFolder;
  decltype(&SHGetPathFromIDListA) shGetPathFromIdList;
  decltype(&ShellExecuteExA) shellExecuteEx;
};

// Each module (loaded already: the stub imports other calls of each), then
// the names of its calls without the form's letter; an empty name ends a
// module's list, an empty module the table.
constexpr char kEntryNames[] =
    "kernel32\0CreateFile\0CreateDirectory\0DeleteFile\0RemoveDirectory\0GetFileAttributes\0"
    "SetFileAttributes\0SetCurrentDirectory\0GetCurrentDirectory\0GetFullPathName\0"
    "GetModuleFileName\0GetDiskFreeSpaceEx\0CreateProcess\0GetCommandLine\0FormatMessage\0\0"
    "user32\0CreateDialogParam\0DialogBoxParam\0GetMessage\0PeekMessage\0IsDialogMessage\0"
    "DispatchMessage\0SendDlgItemMessage\0MessageBox\0\0"
    "gdi32\0GetTextExtentPoint32\0\0"
    "shell32\0SHBrowseForFolder\0SHGetPathFromIDList\0ShellExecuteEx\0\0";
constexpr int kEntryNameCap = 24;  // the longest name, its letter and NUL

// The count of the names, or (longest) the length of the longest one.
constexpr int EntryNames(bool longest) {
  int count = 0, most = 0;
  for (int i = 0; kEntryNames[i] != 0; ++i) {  // at a module's name
    while (kEntryNames[i] != 0) ++i;
    for (++i; kEntryNames[i] != 0; ++i, ++count) {
      const int start = i;
      while (kEntryNames[i] != 0) ++i;
      if (i - start > most) most = i - start;
    }
  }
  return longest ? most : count;
}
constexpr int kEntryCount = sizeof(EntryPoints) / sizeof(FARPROC);
static_assert(EntryNames(false) == kEntryCount, "one name per entry point");
static_assert(EntryNames(true) + 2 <= kEntryNameCap,
              "room for the longest name, its letter and NUL");

union EntryTable {
  EntryPoints call;
  FARPROC slot[kEntryCount];
};
EntryTable g_entries;
bool g_wide;  // NT: the W forms, UTF-8 in the logic

}  // namespace

void Win32ChooseEntryPoints() {
  // Bit 31 of the version is set on Windows 95, 98 and Me. NT has every W
  // form of the table from NT 4.0 on (the stubs need 4.0); the first Windows
  // 95 lacks GetDiskFreeSpaceExA, whose slot stays empty.
  g_wide = (GetVersion() & 0x80000000u) == 0;
  const char letter = g_wide ? 'W' : 'A';
  FARPROC* slot = g_entries.slot;
  for (const char* p = kEntryNames; *p != 0; ++p) {
    const HMODULE module = GetModuleHandleA(p);
    while (*++p != 0) {
    }
    while (*++p != 0) {
      char name[kEntryNameCap];
      int n = 0;
      for (; *p != 0; ++p) name[n++] = *p;
      name[n] = letter;
      name[n + 1] = 0;
      *slot++ = GetProcAddress(module, name);
    }
  }
}

namespace {

// Text of the logic in the chosen form, in one of a few buffers (the slot),
// so that a call can take several at once. On NT: UTF-16 (a text too long
// for the system becomes empty, which every call refuses).
constexpr int kSysSlots = 3;
uint16_t g_sysText[kSysSlots][kWidePathCap];
uint16_t g_sysScratch[kWidePathCap];  // a conversion's intermediate; the W calls' output

// The conversions between the logic's UTF-8 and UTF-16 are the system's
// (code page CP_UTF8, NT 4.0 on): the logic's names are valid UTF-8, and a
// name the system gives that no UTF-8 can carry (a lone surrogate, which
// NTFS allows) is the one thing they do not bring back unchanged.
enum SysForm { kAsText, kAsPath };
__attribute__((noinline)) const char* SysConvert(const char* text, int slot, SysForm form) {
  if (!g_wide) return text;
  uint16_t* out = g_sysText[slot];
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, text, -1, reinterpret_cast<LPWSTR>(out), kWidePathCap);
  if (n == 0 || (form == kAsPath && LongPathForm(out, n - 1, out, kWidePathCap) < 0)) out[0] = 0;
  return reinterpret_cast<const char*>(out);
}
const char* SysText(const char* text, int slot) { return SysConvert(text, slot, kAsText); }

// A path of the logic for a file call: on NT its UTF-16 form, behind "\\?\"
// when it is long (the logic's paths are full and normalised: the target
// came from GetFullPathName, and no component of an entry is empty, "." or
// "..", or ends in a dot or blank).
const char* SysPath(const char* path, int slot) { return SysConvert(path, slot, kAsPath); }

// Where a call writes text it gives, and how much room it has: the caller's
// buffer on Windows 9x, the scratch on NT. SysTextBack then brings a count
// of n characters written there into the caller's buffer: its length, or 0
// when the call failed (n 0) or it does not fit (n at or past the room).
char* SysOut(char* buf) { return g_wide ? reinterpret_cast<char*>(g_sysScratch) : buf; }
DWORD SysRoom(int cap) { return g_wide ? kWidePathCap : static_cast<DWORD>(cap); }
// NT: n units (-1: up to their NUL) as UTF-8 at out, NUL-terminated in cap
// bytes; returns the length, or -1 when it does not fit.
int32_t WideToUtf8(const uint16_t* units, int n, char* out, int cap) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<LPCWSTR>(units), n, out,
                                         cap - 1, nullptr, nullptr);
  if (length == 0 && n != 0) return -1;
  out[length] = 0;
  return n < 0 ? length - 1 : length;
}
int SysTextBack(DWORD n, char* buf, int cap) {
  if (n == 0 || n >= SysRoom(cap)) return 0;
  if (!g_wide) return static_cast<int>(n);
  const int32_t length = WideToUtf8(g_sysScratch, static_cast<int>(n), buf, cap);
  return length < 0 ? 0 : length;
}

// NT: n bytes of a code page (n -1: NUL-terminated) as UTF-8 at out
// (NUL-terminated, cap bytes); returns the length, or -1 when it does not
// fit. The system's table of the code page gives every character exactly.
__attribute__((noinline)) int32_t CodePageToUtf8(UINT codePage, const char* text, int32_t n,
                                                 char* out, int32_t cap) {
  const int units = MultiByteToWideChar(codePage, 0, text, n,
                                        reinterpret_cast<LPWSTR>(g_sysScratch), kWidePathCap);
  return WideToUtf8(g_sysScratch, n < 0 ? -1 : units, out, cap);
}

// Resource and control ids of the two dialog templates (resources/dialogs.rc).
constexpr int kTargetDialogId = 102;
constexpr int kProgressDialogId = 103;
constexpr int kTargetEdit = 1001;
constexpr int kTargetAccept = 1002;
constexpr int kCancelButton = 1003;
constexpr int kTargetBrowse = 1004;
constexpr int kProgressBar = 1005;
constexpr int kProgressText = 1006;
constexpr int kProgressRange = 1000;

struct Win32State {
  HINSTANCE instance;
  HWND targetDialog;
  HWND progressDialog;
  HWND currentDialog;  // owns every message box; receives the dialog keys
  bool commonControlsLoaded;
};
Win32State g_win32;

HINSTANCE Instance() {
  if (g_win32.instance == nullptr) g_win32.instance = GetModuleHandleA(nullptr);
  return g_win32.instance;
}

// Moves a dialog so that its centre lies on (centreX2 / 2, centreY2 / 2);
// the doubled coordinates keep the integer division where the layout rule
// puts it: x = (left + right - w) / 2.
void MoveDialogCentred(HWND dialog, int left2, int top2) {
  RECT rect;
  GetWindowRect(dialog, &rect);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  MoveWindow(dialog, (left2 - width) / 2, (top2 - height) / 2, width, height, FALSE);
}

void ShowTargetText() {
  g_entries.call.sendDlgItemMessage(g_win32.targetDialog, kTargetEdit, WM_SETTEXT, 0,
                                    reinterpret_cast<LPARAM>(SysText(TargetDirectoryText(), 0)));
}

// Selects the start folder (lpData) once the browser's tree exists; a
// folder the shell cannot find leaves the browser at the desktop.
int CALLBACK BrowseCallback(HWND browser, UINT message, LPARAM, LPARAM data) {
  if (message == BFFM_INITIALIZED && data != 0) {
    // The W form's message is the next one; a message of the WM_USER range
    // reaches the window unchanged by either SendMessage.
    static_assert(BFFM_SETSELECTIONW == BFFM_SETSELECTIONA + 1, "the two forms' messages");
    SendMessageA(browser, BFFM_SETSELECTIONA + g_wide, TRUE, data);
  }
  return 0;
}

// The folder browser of "&Durchsuchen...". It opens at the folder of the
// path in the edit control (or its deepest existing ancestor). The browser
// writes the chosen folder's display name into the target buffer; its full
// path replaces that only when the shell can give one, so a folder without a
// file-system path keeps the display name (the validation then treats it as
// a relative path). On NT the names come in UTF-16 (MAX_PATH units at most
// each: the browser gives no more).
void OnTargetBrowse(HWND dialog) {
  char* target = TargetDirectoryBuffer();
  char text[kPlatMaxPath];
  char start[kPlatMaxPath];
  PlatGetTargetDialogText(text, kPlatMaxPath);
  const bool haveStart = TargetBrowseStart(text, start, kPlatMaxPath) > 0;
  BROWSEINFOA info;
  for (unsigned i = 0; i < sizeof info; ++i) reinterpret_cast<char*>(&info)[i] = 0;
  info.hwndOwner = dialog;
  info.pidlRoot = nullptr;
  info.pszDisplayName = g_wide ? reinterpret_cast<char*>(g_sysText[2]) : target;
  info.lpszTitle = SysText("Zielverzeichnis:", 0);
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  info.lpfn = BrowseCallback;
  info.lParam = haveStart ? reinterpret_cast<LPARAM>(SysText(start, 1)) : 0;
  LPITEMIDLIST chosen = g_entries.call.shBrowseForFolder(&info);
  if (chosen == nullptr) return;
  char path[kPlatMaxPath];
  const bool havePath = g_entries.call.shGetPathFromIdList(chosen, SysOut(path)) != 0;
  if (g_wide) {
    const uint16_t* name = havePath ? g_sysScratch : g_sysText[2];
    if (WideToUtf8(name, -1, target, kPlatMaxPath) < 0) target[0] = 0;
  } else if (havePath) {
    int i = 0;
    for (; path[i] != 0 && i < kPlatMaxPath - 1; ++i) target[i] = path[i];
    target[i] = 0;
  }
  IMalloc* shellMalloc = nullptr;
  if (SUCCEEDED(SHGetMalloc(&shellMalloc)) && shellMalloc != nullptr) {
    shellMalloc->Free(chosen);
    shellMalloc->Release();
  }
  OnTargetDialogBrowsed();
  ShowTargetText();
}

INT_PTR OnTargetInit(HWND dialog) {
  g_win32.targetDialog = dialog;
  // On NT a path of any length the logic can hold (three UTF-8 bytes per
  // unit at most).
  const WPARAM limit = g_wide ? (kPlatMaxPath - 1) / 3 : MAX_PATH - 1;
  g_entries.call.sendDlgItemMessage(dialog, kTargetEdit, EM_LIMITTEXT, limit, 0);
  OnTargetDialogInit();
  ShowTargetText();
  MoveDialogCentred(dialog, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  return TRUE;  // the dialog manager sets the focus to the first tab stop
}

INT_PTR OnTargetCommand(HWND dialog, int control, int notification) {
  if (notification != 0) return FALSE;  // only clicks, Enter and Escape count
  switch (control) {
    case IDCANCEL:
    case kCancelButton:
      OnTargetDialogCancel();
      PostQuitMessage(0);
      return TRUE;
    case kTargetAccept:
      PostQuitMessage(0);
      return TRUE;
    case kTargetBrowse:
      OnTargetBrowse(dialog);
      return TRUE;
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK TargetDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return OnTargetInit(dialog);
    case WM_COMMAND:
      return OnTargetCommand(dialog, LOWORD(wParam), HIWORD(wParam));
    default:
      return FALSE;
  }
}

INT_PTR OnProgressInit(HWND dialog) {
  g_win32.progressDialog = dialog;
  g_entries.call.sendDlgItemMessage(dialog, kProgressBar, PBM_SETRANGE, 0,
                                    MAKELPARAM(0, kProgressRange));
  RECT target;
  if (g_win32.targetDialog != nullptr && GetWindowRect(g_win32.targetDialog, &target)) {
    MoveDialogCentred(dialog, target.left + target.right, target.top + target.bottom);
  }
  return TRUE;
}

INT_PTR CALLBACK ProgressDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return OnProgressInit(dialog);
    case WM_COMMAND:
      if (HIWORD(wParam) == 0 && (LOWORD(wParam) == IDCANCEL || LOWORD(wParam) == kCancelButton)) {
        OnProgressCancel();
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

// The progress bar class lives in COMCTL32. It is loaded from the system
// directory by its full path, never by bare name: a bare name would search
// the program's own folder first, where a downloaded self-extractor usually
// sits next to whatever else was downloaded. That is the classic library,
// what Windows 95 to 2000 use. Where the manifest is honoured (XP and
// later), the dialogs' controls are the common controls 6 it names: the
// window manager loads that library from the system's side-by-side store
// for the dialog's classes, so no file in the program's folder can stand in
// for it, and the classic library loaded here stays unused.
void LoadCommonControls() {
  if (g_win32.commonControlsLoaded) return;
  g_win32.commonControlsLoaded = true;
  static const char kName[] = "\\comctl32.dll";
  char path[kPlatMaxPath + sizeof kName];
  UINT n = GetSystemDirectoryA(path, kPlatMaxPath);
  if (n == 0 || n >= kPlatMaxPath) return;
  if (path[n - 1] == '\\') --n;  // a system directory in a drive root
  for (unsigned i = 0; i < sizeof kName; ++i) path[n + i] = kName[i];
  HMODULE comctl = LoadLibraryA(path);
  if (comctl == nullptr) return;
  using InitFn = void(WINAPI*)();
  auto init = reinterpret_cast<InitFn>(
      reinterpret_cast<void*>(GetProcAddress(comctl, "InitCommonControls")));
  if (init != nullptr) init();
}

int TextWidthInDc(const char* text, int n, void* dc) {
  SIZE size;
  const char* shown = text;
  if (g_wide) {
    n = MultiByteToWideChar(CP_UTF8, 0, text, n, reinterpret_cast<LPWSTR>(g_sysText[0]),
                            kWidePathCap);
    shown = reinterpret_cast<const char*>(g_sysText[0]);
  }
  if (n <= 0 || !g_entries.call.getTextExtentPoint32(static_cast<HDC>(dc), shown, n, &size)) {
    return 0;  // shown whole
  }
  return size.cx;
}

// The progress dialog's path line and what measuring a path for it takes,
// set up once with the dialog: a memory DC holding the line's font (it
// measures as the screen the line is drawn on) and the line's width. A
// window DC fetched and released per name would cost the window system
// several round trips for every name shown.
struct PathLine {
  HWND line;
  HDC dc;  // nullptr: paths are shown whole
  int width;
};
PathLine g_pathLine;

void OpenPathLine(HWND dialog) {
  PathLine& l = g_pathLine;
  l.line = GetDlgItem(dialog, kProgressText);
  RECT area;
  if (l.line == nullptr || !GetClientRect(l.line, &area)) return;
  l.width = area.right - area.left;
  l.dc = CreateCompatibleDC(nullptr);
  // Without a DC or a font (the system's then) the call fails harmlessly.
  SelectObject(l.dc, reinterpret_cast<HGDIOBJ>(SendMessageA(l.line, WM_GETFONT, 0, 0)));
}

void ClosePathLine() {
  DeleteDC(g_pathLine.dc);  // nullptr: fails harmlessly
  g_pathLine.line = nullptr;
  g_pathLine.dc = nullptr;
}

// Shows a path in the path line: a path wider than the line is shortened in
// the middle, measured in the line's own font, so that the drive and the
// file name stay visible. (The shell's PathCompactPath lives in SHLWAPI,
// which Windows 95 does not have; GDI32's text measuring does.)
void ShowPathInLine(const char* path) {
  const PathLine& l = g_pathLine;
  if (l.line == nullptr) return;
  char local[kPlatMaxPath + 4];
  const int need = lstrlenA(path) + 4;
  char* shown = need <= static_cast<int>(sizeof local) ? local
                                                       : static_cast<char*>(PlatAlloc(need));
  const char* text = path;
  // Without a DC every width reads as 0: the path is shown whole.
  if (shown != nullptr &&
      ShortenPathToWidth(path, l.width, TextWidthInDc, l.dc, shown, need) >= 0) {
    text = shown;
  }
  g_entries.call.sendDlgItemMessage(g_win32.progressDialog, kProgressText, WM_SETTEXT, 0,
                                    reinterpret_cast<LPARAM>(SysText(text, 0)));
  if (shown != local) PlatFree(shown);
}

// An unattended run (/S) opens no window and shows no box at all.
bool Silent() { return g_runOptions.questions == Questions::Unattended; }

}  // namespace

void Win32HandleCommandLine() {
  static char target[kPlatMaxPath];
  // On NT in UTF-8, as the logic holds a target.
  static char line[3 * kWidePathCap];  // the longest command line NT takes
  const char* given = g_entries.call.getCommandLine();
  if (g_wide && WideToUtf8(reinterpret_cast<const uint16_t*>(given), -1, line, sizeof line) >= 0) {
    given = line;
  }
  const CommandLine result = ParseWindowsCommandLine(given, target, kPlatMaxPath);
  if (result == CommandLine::Run) return;
  ShowBox(kWindowsUsage, DialogCaption(), kBoxInfo);  // none when unattended
  ExitProcess(result == CommandLine::Help ? kExitDone : kExitUsage);
}

void Win32RestrictDllSearch() {
  HMODULE kernel = GetModuleHandleA(kEntryNames);  // kernel32: the table names it first
  if (kernel == nullptr) return;
  constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
  using SetDefaultFn = BOOL(WINAPI*)(DWORD);
  auto setDefault = reinterpret_cast<SetDefaultFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setDefault != nullptr) setDefault(kSearchSystem32);
  using SetDirectoryFn = BOOL(WINAPI*)(LPCSTR);
  auto setDirectory = reinterpret_cast<SetDirectoryFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryA")));
  if (setDirectory != nullptr) setDirectory("");  // "" drops the current directory
}

// ---------------------------------------------------------------- output root
//
// Below the target folder no level is entered that is a reparse point (a
// junction, a directory symbolic link, a mount point): such a level someone
// placed in the target would take the entries elsewhere. Windows 95 has no
// way to open a level relative to the one above, so every level a call
// passes is looked at first; the folder found clean last is kept, since the
// files of one folder arrive together. Windows 9x has no reparse points and
// never reports the bit.
namespace {

struct OutputRoot {
  const char* path;          // the target with its trailing backslash (the logic's own)
  int length;                // 0: no root
  char clean[kPlatMaxPath];  // the folder found free of reparse points last
  int cleanLength;
  int refused;  // length of the level the last call refused, or 0
};
OutputRoot g_root;

// Looks at the levels of path[0, end) below the root, top-down, up to the
// first that does not exist (nothing below it can). Returns the length of
// the first level that is a reparse point, or 0.
int ReparseLevel(const char* path, int end) {
  g_root.refused = 0;
  if (g_root.length == 0 || end <= g_root.length || memcmp(path, g_root.path, g_root.length) != 0) {
    return 0;
  }
  if (end == g_root.cleanLength && memcmp(path, g_root.clean, end) == 0) return 0;
  char* level = static_cast<char*>(PlatAlloc(end + 1));
  if (level == nullptr) return end;  // unexamined counts as refused
  memcpy(level, path, end);
  level[end] = '\0';
  int i = g_root.length + 1;
  for (; i <= end; i++) {
    if (i < end && level[i] != '\\') continue;
    level[i] = '\0';
    const DWORD attributes = g_entries.call.getFileAttributes(SysPath(level, 0));
    level[i] = '\\';
    if (attributes == INVALID_FILE_ATTRIBUTES) break;  // missing: nothing below it exists
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      g_root.refused = i;
      break;
    }
  }
  if (i > end && end < kPlatMaxPath) {  // every level there and clean
    memcpy(g_root.clean, path, end);
    g_root.cleanLength = end;
  }
  PlatFree(level);
  return g_root.refused;
}

int ParentEnd(const char* path) {
  int slash = -1;
  for (int i = 0; path[i] != '\0'; i++) {
    if (path[i] == '\\') slash = i;
  }
  return slash;
}

}  // namespace

void PlatSetOutputRoot(const char* root) {
  g_root.path = root;
  g_root.length = lstrlenA(root);
  g_root.cleanLength = 0;
}

int32_t PlatRefusedLink(const char*) { return g_root.refused; }

// ---------------------------------------------------------------- own file

int PlatGetOwnPath(char* buf, int cap) {
  // A full buffer counts as too small: 95 truncates without telling.
  return SysTextBack(g_entries.call.getModuleFileName(nullptr, SysOut(buf), SysRoom(cap)), buf,
                     cap);
}

PlatFile PlatOpenOwnFile() {
  static char own[kPlatMaxPath];  // not on the stack: no probe for 4 KiB
  return PlatGetOwnPath(own, kPlatMaxPath) > 0 ? PlatOpenRead(own) : kPlatNoFile;
}

// ---------------------------------------------------------------- Mark-of-the-Web

namespace {

// A downloaded program carries the zone it came from in its stream
// ":Zone.Identifier" (the Mark-of-the-Web). Every file the run creates gets
// the same stream, so that an extracted SETUP.EXE, and every document
// beside it, stays as marked as the download was. Only on NT: Windows 9x
// has no streams. Where a stream cannot be read or written (FAT, a share
// without streams, any failure) nothing changes and nothing is reported.
// (Wine keeps a stream "F:Zone.Identifier" as a file of that name beside F.)
constexpr char kZoneStream[] = ":Zone.Identifier";
constexpr DWORD kZoneMarkMax = 65536;  // a mark is a few lines; larger is not one
struct ZoneMark {
  bool read;   // the program's own stream was looked for
  char* data;  // its content, or nullptr: nothing to copy
  DWORD size;
};
ZoneMark g_zoneMark;

// Writes path followed by the stream's name into buf (kPlatMaxPath bytes);
// false when that does not fit.
bool ZoneStreamPath(const char* path, char* buf) {
  const int n = lstrlenA(path);
  if (n + static_cast<int>(sizeof kZoneStream) > kPlatMaxPath) return false;
  for (int i = 0; i < n; ++i) buf[i] = path[i];
  for (unsigned i = 0; i < sizeof kZoneStream; ++i) buf[n + i] = kZoneStream[i];
  return true;
}

void ReadZoneMark() {
  g_zoneMark.read = true;
  if (!g_wide) return;  // Windows 9x
  char own[kPlatMaxPath];
  char stream[kPlatMaxPath];
  if (PlatGetOwnPath(own, kPlatMaxPath) <= 0 || !ZoneStreamPath(own, stream)) return;
  HANDLE h = g_entries.call.createFile(SysPath(stream, 0), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  const DWORD size = GetFileSize(h, nullptr);
  char* data = size > 0 && size <= kZoneMarkMax
                   ? static_cast<char*>(PlatAlloc(static_cast<int32_t>(size)))
                   : nullptr;
  DWORD done = 0;
  if (data != nullptr && ReadFile(h, data, size, &done, nullptr) && done == size) {
    g_zoneMark.data = data;
    g_zoneMark.size = size;
  } else {
    PlatFree(data);
  }
  CloseHandle(h);
}

// Gives the file just created at path the program's own mark, while the
// file is still open (its attributes, read-only perhaps, come later).
void CopyZoneMark(const char* path) {
  if (!g_zoneMark.read) ReadZoneMark();
  char stream[kPlatMaxPath];
  if (g_zoneMark.data == nullptr || !ZoneStreamPath(path, stream)) return;
  HANDLE h = g_entries.call.createFile(SysPath(stream, 0), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD done = 0;
  WriteFile(h, g_zoneMark.data, g_zoneMark.size, &done, nullptr);
  CloseHandle(h);
}

// Before a created file is deleted: its mark goes first. On NTFS the stream
// would go with the file anyway; where a stream is a file of its own (Wine)
// it would stay behind.
void DeleteZoneMark(const char* path) {
  char stream[kPlatMaxPath];
  if (g_zoneMark.data != nullptr && ZoneStreamPath(path, stream)) {
    g_entries.call.deleteFile(SysPath(stream, 0));
  }
}

}  // namespace

// ---------------------------------------------------------------- files

PlatFile PlatOpenRead(const char* path) {
  HANDLE h = g_entries.call.createFile(SysPath(path, 0), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? kPlatNoFile : reinterpret_cast<PlatFile>(h);
}

int32_t PlatRead(PlatFile file, void* dst, int32_t n) {
  DWORD done = 0;
  if (n < 0 ||
      !ReadFile(reinterpret_cast<HANDLE>(file), dst, static_cast<DWORD>(n), &done, nullptr))
    return -1;
  return static_cast<int32_t>(done);
}

namespace {

// Joins the two halves SetFilePointer and GetFileSize report; -1 when the
// call failed. With a high half, the low half 0xFFFFFFFF is a valid value,
// so only the last error tells a failure (the caller clears it first).
int64_t JoinHalves(DWORD low, DWORD high) {
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return -1;
  const int64_t value = static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
  return value < 0 ? -1 : value;
}

}  // namespace

// SetFilePointer with its high half (Windows 95 has it; SetFilePointerEx
// came with Windows 2000): 64-bit positions on every Windows.
int64_t PlatSeek(PlatFile file, int64_t offset, int origin) {
  static const DWORD kMethods[3] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
  if (origin < 0 || origin > 2) return -1;
  LONG high = static_cast<LONG>(offset >> 32);
  SetLastError(NO_ERROR);
  const DWORD low = SetFilePointer(reinterpret_cast<HANDLE>(file), static_cast<LONG>(offset), &high,
                                   kMethods[origin]);
  return JoinHalves(low, static_cast<DWORD>(high));
}

int64_t PlatFileSize(PlatFile file) {
  DWORD high = 0;
  SetLastError(NO_ERROR);
  const DWORD low = GetFileSize(reinterpret_cast<HANDLE>(file), &high);
  return JoinHalves(low, high);
}

PlatFile PlatCreateOutput(const char* path) {
  if (ReparseLevel(path, ParentEnd(path)) > 0) return kPlatNoFile;
  // A link in the file's place (a file symbolic link) is replaced, never
  // written through.
  const char* system = SysPath(path, 0);
  const DWORD existing = g_entries.call.getFileAttributes(system);
  if (existing != INVALID_FILE_ATTRIBUTES && (existing & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      !g_entries.call.deleteFile(system)) {
    return kPlatNoFile;
  }
  HANDLE h = g_entries.call.createFile(system, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return kPlatNoFile;
  CopyZoneMark(path);
  return reinterpret_cast<PlatFile>(h);
}

int32_t PlatWrite(PlatFile file, const void* src, int32_t n) {
  DWORD done = 0;
  if (n < 0 ||
      !WriteFile(reinterpret_cast<HANDLE>(file), src, static_cast<DWORD>(n), &done, nullptr))
    return -1;
  return static_cast<int32_t>(done);
}

bool PlatClose(PlatFile file) { return CloseHandle(reinterpret_cast<HANDLE>(file)) != 0; }

bool PlatDeleteFile(const char* path) {
  DeleteZoneMark(path);
  return g_entries.call.deleteFile(SysPath(path, 0)) != 0;
}

// The reason of a failed call in the system's words and language (language
// 0: the thread's, then the user's, then the system's), on one line: the
// text's line breaks become blanks, its last one is dropped. Kept until the
// next call.
int PlatSystemReason(const char** text) {
  static char reason[256];
  const DWORD error = GetLastError();
  if (error == ERROR_FILENAME_EXCED_RANGE) return -1;
  if (error == 0) return 0;
  const DWORD n = g_entries.call.formatMessage(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
      nullptr, error, 0, SysOut(reason), SysRoom(sizeof reason), nullptr);
  const int length = SysTextBack(n, reason, sizeof reason);
  if (length == 0) return 0;
  if (reason[length - 1] == ' ') reason[length - 1] = '\0';
  *text = reason;
  return 1;
}

// ---------------------------------------------------------------- attributes

uint32_t PlatGetAttributes(const char* path) {
  return g_entries.call.getFileAttributes(SysPath(path, 0));
}

bool PlatSetAttributes(const char* path, uint32_t attributes) {
  return g_entries.call.setFileAttributes(SysPath(path, 0), attributes) != 0;
}

// ---------------------------------------------------------------- directories

bool PlatRemoveDirectory(const char* path) {
  return g_entries.call.removeDirectory(SysPath(path, 0)) != 0;
}

bool PlatCreateDirectory(const char* path) {
  if (ReparseLevel(path, ParentEnd(path)) > 0) return false;
  if (g_entries.call.createDirectory(SysPath(path, 0), nullptr)) return true;
  const DWORD error = GetLastError();  // the reason the message gives
  ReparseLevel(path, lstrlenA(path));  // a link of that name: named
  SetLastError(error);
  return false;
}

// NT: a folder of MAX_PATH units or more cannot be the current directory of
// a process (before the opt-in of Windows 10); such a folder counts as
// entered when it is one, and the process stays in the deepest folder above
// it that it could enter: the same drive, for the free-space query.
bool PlatSetCurrentDirectory(const char* path) {
  if (ReparseLevel(path, lstrlenA(path)) != 0) return false;
  const char* system = SysPath(path, 0);
  if (g_entries.call.setCurrentDirectory(system)) return true;
  const DWORD attributes = g_wide ? g_entries.call.getFileAttributes(system)
                                  : INVALID_FILE_ATTRIBUTES;
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int PlatGetCurrentDirectory(char* buf, int cap) {
  return SysTextBack(g_entries.call.getCurrentDirectory(SysRoom(cap), SysOut(buf)), buf, cap);
}

int PlatGetFullPath(const char* path, char* buf, int cap) {
  char* filePart = nullptr;
  const DWORD n =
      g_entries.call.getFullPathName(SysText(path, 0), SysRoom(cap), SysOut(buf), &filePart);
  // The ANSI calls take no path of MAX_PATH characters or more; on NT a
  // path that does not fit the caller's buffer counts as too long.
  const int length = SysTextBack(n, buf, cap);
  return n == 0 ? 0 : length == 0 || (!g_wide && n >= MAX_PATH) ? cap : length;
}

// ---------------------------------------------------------------- free space

// No root: the drive of the current directory, which the driver has just
// moved into the target (or its deepest existing ancestor). GetDiskFreeSpaceExA
// (from Windows 95 OSR2 on, looked up by name, since the first Windows 95
// lacks it) gives the bytes this user may fill, on drives of any size and
// under quotas; GetDiskFreeSpaceA, the fallback, reports at most 2 GiB on
// Windows 95 and counts clusters times sectors in 64 bits here.
bool PlatGetDiskFreeSpace(uint64_t* freeBytes) {
  const auto freeSpaceEx = g_entries.call.getDiskFreeSpaceEx;
  if (freeSpaceEx != nullptr) {
    ULARGE_INTEGER available, total, totalFree;
    if (freeSpaceEx(nullptr, &available, &total, &totalFree)) {
      *freeBytes = available.QuadPart;
      return true;
    }
  }
  DWORD spc = 0, bps = 0, freeCount = 0, clusters = 0;
  if (!GetDiskFreeSpaceA(nullptr, &spc, &bps, &freeCount, &clusters)) return false;
  *freeBytes = static_cast<uint64_t>(freeCount) * spc * bps;
  return true;
}

// ---------------------------------------------------------------- file time

bool PlatSetFileTime(PlatFile file, uint16_t dosDate, uint16_t dosTime) {
  FILETIME local, utc;
  // A date MS-DOS cannot hold (month 0, day 0, ...) cannot be converted: the
  // file keeps the time it has. Only a failing SetFileTime is a write failure;
  // otherwise a correctly extracted file would be deleted for its time stamp.
  if (!DosDateTimeToFileTime(dosDate, dosTime, &local)) return true;
  if (!LocalFileTimeToFileTime(&local, &utc)) return true;
  return SetFileTime(reinterpret_cast<HANDLE>(file), nullptr, nullptr, &utc) != 0;
}

bool PlatSetFileUnixTime(PlatFile file, int64_t seconds) {
  // A FILETIME counts 100 ns steps from 1601-01-01 UTC, 11644473600 s before
  // 1970; SetFileTime takes values up to 2^63 - 1 (the year 30828). Only a
  // multiplication, so no 64-bit division helper is needed.
  const int64_t kSeconds1601To1970 = 11644473600LL;
  const int64_t kLastSecond = 922337203685LL - kSeconds1601To1970;
  if (seconds < -kSeconds1601To1970 || seconds > kLastSecond) return true;
  const uint64_t ticks = static_cast<uint64_t>(seconds + kSeconds1601To1970) * 10000000u;
  FILETIME utc;
  utc.dwLowDateTime = static_cast<DWORD>(ticks);
  utc.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return SetFileTime(reinterpret_cast<HANDLE>(file), nullptr, nullptr, &utc) != 0;
}

// ---------------------------------------------------------------- modes

bool PlatSetUnixMode(const char*, uint32_t) { return true; }  // no such bits, no links
bool PlatFinishOutput(PlatFinish) { return true; }

// ---------------------------------------------------------------- text

namespace {

// One code point into the ANSI code page at dst (room for two bytes, a
// double-byte code page's most); returns the count. Windows 95 knows no
// WC_NO_BEST_FIT_CHARS, so exactness is checked here: the default character
// must not have been used, and the bytes must convert back to the same
// character; anything else becomes "_".
int AnsiOfCodePoint(uint32_t cp, char* dst) {
  if (cp > 0xFFFF) {  // beyond the BMP: no ANSI code page holds it
    dst[0] = '_';
    return 1;
  }
  const WCHAR wide = static_cast<WCHAR>(cp);
  char bytes[2];
  BOOL usedDefault = FALSE;
  int n = WideCharToMultiByte(CP_ACP, 0, &wide, 1, bytes, sizeof bytes, nullptr, &usedDefault);
  // A system whose ANSI code page is UTF-8 refuses the default-character
  // query; the round trip below decides alone there.
  if (n <= 0) n = WideCharToMultiByte(CP_ACP, 0, &wide, 1, bytes, sizeof bytes, nullptr, nullptr);
  WCHAR back = 0;
  if (n <= 0 || n > 2 || usedDefault ||
      MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes, n, &back, 1) != 1 || back != wide) {
    dst[0] = '_';
    return 1;
  }
  dst[0] = bytes[0];
  if (n == 2) dst[1] = bytes[1];
  return n;
}

}  // namespace

// Windows 9x: OEM names through OemToCharBuffA, ANSI ones as they are, UTF-8
// ones character by character into the ANSI code page. NT: OEM and ANSI
// names from the system's table of their code page straight to Unicode
// (box drawing stays box drawing; no such code page holds a bidirectional
// control), UTF-8 ones as they are. A bidirectional control is not obeyed
// but becomes "_" (it would make the name read in another order than it
// has), as every malformed byte does.
int32_t PlatNameToSystem(const char* src, int32_t n, NameCharset charset, char* dst) {
  if (charset != NameCharset::Utf8) {
    if (g_wide) {  // 3 bytes a unit at most: it fits
      return CodePageToUtf8(charset == NameCharset::Oem ? CP_OEMCP : CP_ACP, src, n, dst,
                            3 * n + 1);
    }
    for (int32_t i = 0; i < n; i++) dst[i] = src[i];
    if (charset == NameCharset::Oem && n > 0) OemToCharBuffA(dst, dst, static_cast<DWORD>(n));
    return n;
  }
  const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
  int32_t out = 0;
  for (int32_t i = 0; i < n;) {
    uint32_t cp = 0;
    const int32_t k = DecodeUtf8(s + i, n - i, &cp);
    if (k == 0 || IsBidiControl(cp)) {
      dst[out++] = '_';
      i += k > 0 ? k : 1;
    } else if (g_wide || cp < 0x80) {
      for (int32_t j = 0; j < k; j++) dst[out++] = src[i++];
    } else {
      out += AnsiOfCodePoint(cp, dst + out);
      i += k;
    }
  }
  return out;
}

NameRules PlatNameRules() { return NameRules::Windows; }

// The catalogue is written in code page 1252, the ANSI code page of the
// German Windows the programs speak to: on Windows 9x its texts are system
// text as they are; on NT they become UTF-8 (every catalogue text fits cap).
const char* PlatCatalogueText(const char* catalogue, char* buf, int cap) {
  if (!g_wide) return catalogue;
  if (CodePageToUtf8(1252, catalogue, -1, buf, cap) < 0) buf[0] = 0;
  return buf;
}

int PlatCompareNoCase(const char* a, const char* b) { return lstrcmpiA(a, b); }

// ---------------------------------------------------------------- memory

void* PlatAlloc(int32_t n) {
  if (n < 1) return nullptr;
  return reinterpret_cast<void*>(GlobalAlloc(GMEM_FIXED, static_cast<SIZE_T>(n)));
}

void PlatFree(void* block) {
  if (block != nullptr) GlobalFree(reinterpret_cast<HGLOBAL>(block));
}

// ---------------------------------------------------------------- dialogs

void PlatCreateTargetDialog() {
  // Visible at once through its template style; no owner.
  // A dialog of the W form on NT: its edit control holds UTF-16 text.
  HWND dialog = g_entries.call.createDialogParam(Instance(), MAKEINTRESOURCEA(kTargetDialogId),
                                                 nullptr, TargetDialogProc, 0);
  g_win32.targetDialog = dialog;
  g_win32.currentDialog = dialog;
}

void PlatRunTargetDialogLoop() {
  MSG msg;
  // GetMessage gives 0 for the quit message and -1 on failure; both end
  // the loop, so a broken queue cannot spin here.
  while (g_entries.call.getMessage(&msg, nullptr, 0, 0) > 0) {
    if (g_win32.targetDialog != nullptr &&
        g_entries.call.isDialogMessage(g_win32.targetDialog, &msg)) {
      continue;
    }
    TranslateMessage(&msg);
    g_entries.call.dispatchMessage(&msg);
  }
}

int PlatGetTargetDialogText(char* buf, int cap) {
  if (cap < 1) return 0;
  buf[0] = 0;
  if (g_win32.targetDialog == nullptr) return 0;
  // WM_GETTEXT gives the count it copied, below the room it had.
  const LRESULT copied = g_entries.call.sendDlgItemMessage(g_win32.targetDialog, kTargetEdit,
                                                           WM_GETTEXT, SysRoom(cap),
                                                           reinterpret_cast<LPARAM>(SysOut(buf)));
  const int n = SysTextBack(static_cast<DWORD>(copied), buf, cap);
  buf[n] = 0;
  return n;
}

namespace {

// The progress display is paced: each PBM_SETPOS and each WM_SETTEXT of the
// entry's name repaints its control, about ten round trips to the window
// system each under Wine, while the logic reports a position per flushed
// piece and a name per entry, thousands of them per second on stored or
// small entries. A position is sent at most every kBarInterval milliseconds
// (10 a second: the bar moves smoothly) and only when it differs from the
// one shown; a name at most every kNameInterval milliseconds (5 a second,
// as fast as anyone reads one; each costs a measuring call besides). A
// held-back one is sent by the next report after its interval, before a
// message box (which may ask about that very entry) and the full bar at
// once, and a held-back name by the pump as well, so the display is never
// behind where anyone looks.
constexpr DWORD kBarInterval = 100;   // 10 positions a second
constexpr DWORD kNameInterval = 200;  // 5 names a second

struct ProgressPacing {
  int shown;         // position the bar shows (-1: none sent yet)
  int pending;       // newest position reported
  DWORD barSentAt;   // GetTickCount() of the last position sent
  bool textPending;  // `text` is newer than what the control shows
  DWORD textSentAt;
  char text[kPlatMaxPath];
};
ProgressPacing g_pacing;  // zero-initialised (no file bytes); set up with the dialog

// Unsigned difference: right across the tick count's wrap after 49 days.
bool IntervalPassed(DWORD since, DWORD interval) { return GetTickCount() - since >= interval; }

void SendProgressPosition(int position) {
  g_pacing.shown = position;
  g_pacing.barSentAt = GetTickCount();
  g_entries.call.sendDlgItemMessage(g_win32.progressDialog, kProgressBar, PBM_SETPOS,
                                    static_cast<WPARAM>(position), 0);
}

void SendProgressText() {
  g_pacing.textPending = false;
  g_pacing.textSentAt = GetTickCount();
  ShowPathInLine(g_pacing.text);
}

// Sends the name held back once its interval has passed.
void SendTextWhenDue() {
  if (g_pacing.textPending && IntervalPassed(g_pacing.textSentAt, kNameInterval)) {
    SendProgressText();
  }
}

// Shows what was held back, now.
void ShowPendingProgress() {
  if (g_win32.progressDialog == nullptr) return;
  if (g_pacing.textPending) SendProgressText();
  if (g_pacing.pending != g_pacing.shown) SendProgressPosition(g_pacing.pending);
}

}  // namespace

void PlatCreateProgressDialog() {
  if (Silent()) return;
  LoadCommonControls();
  HWND dialog = g_entries.call.createDialogParam(Instance(), MAKEINTRESOURCEA(kProgressDialogId),
                                                 nullptr, ProgressDialogProc, 0);
  g_win32.progressDialog = dialog;
  g_win32.currentDialog = dialog;
  g_pacing.shown = -1;
  g_pacing.pending = -1;
  if (dialog != nullptr) OpenPathLine(dialog);
  if (g_win32.targetDialog != nullptr) {
    DestroyWindow(g_win32.targetDialog);
    g_win32.targetDialog = nullptr;
  }
  // Keys and clicks that wait now were meant for the target dialog (a
  // second Enter, a double click on "&Entpacken"); none of them may reach
  // "&Abbrechen".
  MSG msg;
  while (g_entries.call.peekMessage(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
  }
  while (g_entries.call.peekMessage(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
  }
}

void PlatSetProgressText(const char* text) {
  if (g_win32.progressDialog == nullptr) return;
  // The name is kept: the caller's buffer may be gone when it is shown.
  int n = 0;
  while (n < kPlatMaxPath - 1 && text[n] != '\0') {
    g_pacing.text[n] = text[n];
    ++n;
  }
  g_pacing.text[n] = '\0';
  g_pacing.textPending = true;
  SendTextWhenDue();
}

void PlatSetProgressPosition(int position) {
  if (g_win32.progressDialog == nullptr) return;
  g_pacing.pending = position;
  if (position == g_pacing.shown) return;
  if (position == kProgressRange || IntervalPassed(g_pacing.barSentAt, kBarInterval)) {
    SendProgressPosition(position);
  }
}

namespace {

// The pump is paced by time, not by work: the logic calls it after every
// written piece and before every header, thousands of times a second on
// fast or small entries, and each look at the queue is a round trip to the
// window system (under Wine a request to its server, which has to wait for a
// processor when the machine is busy). The queue is looked at once per
// kPumpInterval milliseconds at most, the same for every format and the
// stored copy; calls in between return at once. GetTickCount advances in
// steps of 10-16 ms on Windows and of 1 ms under Wine, so the dialog is
// served every 15-20 ms while the logic works: a click, a key or the cancel
// question waits no longer than that, and the window system sees at most
// about 65 looks a second; with the display's bar (10) and names (5, each
// with its measuring) about 85 calls a second, whatever the entry sizes.
// (A longer interval would halve the looks under Wine but double the wait
// on Windows, where GetTickCount moves in steps of 15.6 ms.)
constexpr DWORD kPumpInterval = 15;
DWORD g_pumpLookedAt;  // GetTickCount() of the last look at the queue

}  // namespace

void PlatDispatchPending() {
  const DWORD now = GetTickCount();
  if (now - g_pumpLookedAt < kPumpInterval) return;  // unsigned: right across the wrap
  g_pumpLookedAt = now;
  // A name held back stays due while a long entry is written, which reports
  // no further name: it is sent here once its interval has passed.
  SendTextWhenDue();
  MSG msg;
  // Every message waiting is taken and dispatched, one look at the queue
  // when none is; a quit message is taken and dropped like any other, so the
  // loop always ends.
  while (g_entries.call.peekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) continue;
    // Enter has no button to press in the progress dialog: the dialog
    // manager would take it for the focused "&Abbrechen".
    if ((msg.message == WM_KEYDOWN || msg.message == WM_KEYUP || msg.message == WM_CHAR) &&
        (msg.wParam == VK_RETURN || msg.wParam == '\n')) {
      continue;
    }
    if (g_win32.currentDialog != nullptr &&
        g_entries.call.isDialogMessage(g_win32.currentDialog, &msg)) {
      continue;
    }
    TranslateMessage(&msg);
    g_entries.call.dispatchMessage(&msg);
  }
}

void PlatDestroyCurrentDialog() {
  if (g_win32.currentDialog == nullptr) return;
  // The measuring DC lets go of the dialog's font before the dialog deletes it.
  if (g_win32.currentDialog == g_win32.progressDialog) ClosePathLine();
  DestroyWindow(g_win32.currentDialog);
  if (g_win32.currentDialog == g_win32.targetDialog) g_win32.targetDialog = nullptr;
  if (g_win32.currentDialog == g_win32.progressDialog) g_win32.progressDialog = nullptr;
  g_win32.currentDialog = nullptr;
}

namespace {

// The overwrite question: a box with five buttons, which a message box
// cannot have (resource 104). Every button ends it with its id, the answer
// (IDYES, IDNO, IDCANCEL, and 10, 11 for the answers for all; Escape is
// IDCANCEL); the text comes with its creation, in the chosen form, as the
// dialog is of that form.
constexpr int kOverwriteDialogId = 104;
constexpr int kOverwriteText = 1007;

INT_PTR CALLBACK OverwriteDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    g_entries.call.sendDlgItemMessage(dialog, kOverwriteText, WM_SETTEXT, 0, lParam);
    return TRUE;
  }
  if (message == WM_COMMAND && HIWORD(wParam) == 0) {
    EndDialog(dialog, LOWORD(wParam));
    return TRUE;
  }
  return FALSE;
}

}  // namespace

int PlatMessageBox(const char* text, const char* caption, PlatBoxStyle style) {
  if (Silent()) return kAnswerOk;  // asks nothing; a failure shows in the exit code
  ShowPendingProgress();
  if (style == kBoxOverwrite) {
    return static_cast<int>(g_entries.call.dialogBoxParam(
        Instance(), MAKEINTRESOURCEA(kOverwriteDialogId), g_win32.currentDialog,
        OverwriteDialogProc, reinterpret_cast<LPARAM>(SysText(text, 0))));
  }
  // By PlatBoxStyle.
  static const WORD kFlags[] = {
      MB_OK | MB_ICONSTOP,
      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON1,
      MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON1,
      MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2,
      MB_OK | MB_ICONINFORMATION,
  };
  return g_entries.call.messageBox(g_win32.currentDialog, SysText(text, 0), SysText(caption, 1),
                                   kFlags[style]);
}

// Running the extracted program is what the user asked for; the path is the
// full path the driver built below the target directory.
PlatStartResult PlatStartProgram(const char* path, const char* workingDirectory) {
  // The command line is the quoted path, in a buffer CreateProcess may change.
  char commandLine[kPlatMaxPath + 3];
  const int n = lstrlenA(path);
  if (n + 3 > static_cast<int>(sizeof commandLine)) return PlatStartResult::Failed;
  commandLine[0] = '"';
  for (int i = 0; i < n; ++i) commandLine[1 + i] = path[i];
  commandLine[n + 1] = '"';
  commandLine[n + 2] = 0;
  STARTUPINFOA startup;
  for (unsigned i = 0; i < sizeof startup; ++i) reinterpret_cast<char*>(&startup)[i] = 0;
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION process;
  // STARTUPINFOA and its W form are the same structure (its strings unset).
  if (!g_entries.call.createProcess(SysText(path, 0), const_cast<char*>(SysText(commandLine, 1)),
                                    nullptr, nullptr, FALSE, 0, nullptr,
                                    SysText(workingDirectory, 2), &startup, &process)) {
    constexpr DWORD kElevationRequired = 740;  // ERROR_ELEVATION_REQUIRED
    return GetLastError() == kElevationRequired ? PlatStartResult::NeedsElevation
                                                : PlatStartResult::Failed;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return PlatStartResult::Started;
}

void PlatStartProgramElevated(const char* path, const char* workingDirectory) {
  SHELLEXECUTEINFOA info;
  for (unsigned i = 0; i < sizeof info; ++i) reinterpret_cast<char*>(&info)[i] = 0;
  info.cbSize = sizeof info;
  // Done before it returns: this process ends right after the start.
  info.fMask = SEE_MASK_FLAG_DDEWAIT;
  info.hwnd = g_win32.currentDialog;
  info.lpVerb = SysText("open", 0);
  info.lpFile = SysText(path, 1);
  info.lpDirectory = SysText(workingDirectory, 2);
  info.nShow = SW_SHOWNORMAL;
  g_entries.call.shellExecuteEx(&info);
}

// No switch lists the archive on Windows.
void PlatListEntry(const char*, int32_t, const EntryTime&) {}

[[noreturn]] void PlatExit(int code) {
  ExitProcess(static_cast<UINT>(code));
  for (;;) {
  }
}
