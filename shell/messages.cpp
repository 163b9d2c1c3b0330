// The message catalogue: every text the programs show in a message box, and
// the captions. CP1252 bytes, written as escapes so that the sources stay
// ASCII and every compiler takes them unchanged.
#include <cstring>

#include "shell/shell.h"

// The literal pieces are split after each escape so that a following letter
// is not read as another hex digit.
const char kMsgArchiveDamaged[] =
    "Das Archiv ist besch\xE4"
    "digt.";
const char kMsgStubDamaged[] =
    "Der Selbstentpacker ist besch\xE4"
    "digt!";
#if defined(SFX_FORMAT_LHA)
#define SFX_FORMAT_TEXT "LHA"
#elif defined(SFX_FORMAT_ARJ)
#define SFX_FORMAT_TEXT "ARJ"
#elif defined(SFX_FORMAT_ZIP)
#define SFX_FORMAT_TEXT "ZIP"
#else
#define SFX_FORMAT_TEXT "RAR"
#endif
const char kMsgArchiveNotFound[] = SFX_FORMAT_TEXT "-Archiv nicht gefunden.";
const char kMsgFileHeaderNotFound[] = "File-Header nicht gefunden.";
const char kMsgDescriptorNotFound[] = "Data-Descriptor nicht gefunden.";
const char kMsgCannotMakeDir[] = "Das Verzeichnis kann nicht erzeugt werden.";
const char kMsgCannotWrite[] = "Die Datei kann nicht geschrieben werden.";
const char kMsgCannotCreate[] = "Die Datei kann nicht erzeugt werden.";
const char kMsgLinkRefused[] =
    "Eine Verkn\xFC"
    "pfung im Zielverzeichnis wird nicht verfolgt.";
const char kMsgEncrypted[] =
    "Die Datei ist verschl\xFC"
    "sselt.";
const char kMsgUnsupported[] =
    "Version nicht unterst\xFC"
    "tzt.";
const char kMsgSplit[] = "Die Datei ist teilweise in diesem Archiv";
const char kMsgEighthBit[] =
    "Das 8. Bit wird nicht gel\xF6"
    "scht.";
const char kMsgBadPath[] = "Der Pfad ist nicht korrekt.";
#define SFX_NO_SPACE_TEXT "Auf dem Laufwerk ist nicht genug Platz frei."
const char kMsgLowSpace[] = SFX_NO_SPACE_TEXT "\nSoll das Archiv trotzdem entpackt werden?";
const char kMsgNoSpace[] = SFX_NO_SPACE_TEXT;
const char kMsgCannotReadSelf[] = "Die Programmdatei kann nicht gelesen werden.";
const char kMsgNotExtracted[] = "Nicht entpackte Dateien: ";
const char kMsgCancelledAfter[] = "Abgebrochen. Entpackte Dateien: ";
const char kMsgPathTooLong[] = "Pfad zu lang";
const char kMsgMethod[] = "Methode ";
const char kMsgVersion[] = "Version ";
const char kMsgStopAll[] = "Soll das Entpacken ganz abgebrochen werden?";
const char kMsgReallyCancel[] = "Wollen Sie wirklich abbrechen?";
const char kMsgStartSetup[] = "Soll Setup jetzt gestartet werden?";
const char kMsgOverwriteHead[] = "Soll die Datei";
const char kMsgOverwriteTail[] =
    "\xFC"
    "berschrieben werden?";
const char kMsgOverwriteAttr[] = "Es ist das R, S oder H Attribut gesetzt!";
const char kCaptionError[] = "Fehler";
const char kCaptionWarning[] = "Warnung";
const char kCaptionRun[] =
    "Ausf\xFC"
    "hren";
const char kDialogCaption[] = "Halvesund - Selbstentpackendes " SFX_FORMAT_TEXT "-Archiv";

const char* DialogCaption() { return kDialogCaption; }

const char* g_entryPath = nullptr;

int ShowBox(const char* text, const char* caption, PlatBoxStyle style) {
  char textBuffer[kCatalogueTextCap];
  char captionBuffer[kCatalogueTextCap];
  return PlatMessageBox(PlatCatalogueText(text, textBuffer, kCatalogueTextCap),
                        PlatCatalogueText(caption, captionBuffer, kCatalogueTextCap), style);
}

namespace {

// Width of a path in a message line: its bytes, which is its characters in
// the ANSI code pages and near enough in UTF-8.
int ByteWidth(const char*, int n, void*) { return n; }

// Paths in a message: as wide as a box shows them on one line.
constexpr int kMessagePathWidth = 60;

// Copies s to out; returns the end (where its NUL is).
char* Append(char* out, const char* s) {
  while ((*out = *s++) != '\0') out++;
  return out;
}

}  // namespace

// The boxes' buffers are the process's (one box at a time): no large frames,
// whose addressing costs the i386 stubs bytes at every use.
char g_textBuffer[kCatalogueTextCap];
char g_numberBuffer[kCatalogueTextCap];

int ShowLines(const char* first, const char* path, int pathWidth, const char* second,
              const char* third, const char* caption, PlatBoxStyle style) {
  first = PlatCatalogueText(first, g_textBuffer, kCatalogueTextCap);
  const char* const lines[3] = {path, second, third};
  // Room for each line, its line break and (the path) its ellipsis.
  size_t cap = strlen(first) + 1;
  for (const char* line : lines) {
    if (line != nullptr) cap += strlen(line) + 4;
  }
  // Texts of the logic's own (a path below the target, a message): far below
  // 2 GiB together.
  char* box = static_cast<char*>(PlatAlloc(static_cast<int32_t>(cap)));
  if (box == nullptr) return kAnswerCancel;
  char* out = Append(box, first);
  for (int i = 0; i < 3; i++) {
    if (lines[i] == nullptr) continue;
    *out++ = '\n';
    if (i == 0) {
      out += ShortenPathToWidth(path, pathWidth, ByteWidth, nullptr, out,
                                static_cast<int>(box + cap - out));
    } else {
      out = Append(out, lines[i]);
    }
  }
  // "Fehler" and "Warnung" are ASCII: system text as they stand.
  const int answer = PlatMessageBox(box, caption, style);
  PlatFree(box);
  return answer;
}

void ShowErrorDetail(const char* text, const char* detail) {
  ShowLines(text, g_entryPath, kMessagePathWidth, detail, nullptr, kCaptionError, kBoxError);
}

char* Decimal(uint32_t v, char* end) {
  *end = '\0';
  do {
    *--end = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return end;
}

void ShowError(const char* text) { ShowErrorDetail(text, nullptr); }

void ShowSystemError(const char* text) {
  // Asked first: nothing may come between the failed call and the question.
  const char* reason = nullptr;
  // "Pfad zu lang" is ASCII: system text as it stands.
  if (PlatSystemReason(&reason) < 0) reason = kMsgPathTooLong;
  ShowErrorDetail(text, reason);
}

// text (up to its NUL or a "-") followed by number in decimal (none when
// negative), composed right to left in the process's buffer.
static const char* WithNumber(const char* text, int32_t number) {
  char* start = g_numberBuffer + kCatalogueTextCap - 1;
  *start = '\0';
  if (number >= 0) start = Decimal(static_cast<uint32_t>(number), start);
  int n = 0;
  while (text[n] != '\0' && text[n] != '-' && n < kCatalogueTextCap - 12) n++;
  start -= n;
  memcpy(start, text, static_cast<size_t>(n));
  return start;
}

void ShowUnsupported(const char* name, int32_t number) {
  ShowErrorDetail(kMsgUnsupported, WithNumber(name, number));
}

void ShowCount(const char* text, int32_t count, PlatBoxStyle style) {
  ShowBox(WithNumber(text, count), style == kBoxError ? kCaptionError : kDialogCaption, style);
}

void ReportFailure(const char* text) {
  ShowError(text);
  g_failFlag = 1;
}

void ReportDamage() {
  if (g_failFlag == 0) ShowError(kMsgArchiveDamaged);
  g_failFlag = 1;
}

bool AskYesNo(const char* text) {
  return ShowBox(text, kCaptionWarning, kBoxQuestion) == kAnswerYes;
}
