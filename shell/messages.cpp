// The message catalogue: every text the programs show in a message box, and
// the captions. CP1252 bytes, written as escapes so that the sources stay
// ASCII and every compiler takes them unchanged.
#include "shell/shell.h"

// The literal pieces are split after each escape so that a following letter
// is not read as another hex digit.
const char kMsgArchiveDamaged[] = "Das Archiv ist besch\xE4" "digt.";
const char kMsgStubDamaged[] = "Der Selbstentpacker ist besch\xE4" "digt!";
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
const char kMsgLinkRefused[] = "Eine Verkn\xFC" "pfung im Zielverzeichnis wird nicht verfolgt.";
const char kMsgEncrypted[] = "Die Datei ist verschl\xFC" "sselt.";
const char kMsgUnsupported[] = "Version nicht unterst\xFC" "tzt.";
const char kMsgSplit[] = "Die Datei ist teilweise in diesem Archiv";
const char kMsgEighthBit[] = "Das 8. Bit wird nicht gel\xF6" "scht.";
const char kMsgBadPath[] = "Der Pfad ist nicht korrekt.";
#define SFX_NO_SPACE_TEXT "Auf dem Laufwerk ist nicht genug Platz frei."
const char kMsgLowSpace[] = SFX_NO_SPACE_TEXT "\nSoll das Archiv trotzdem entpackt werden?";
const char kMsgNoSpace[] = SFX_NO_SPACE_TEXT;
const char kMsgCannotReadSelf[] = "Die Programmdatei kann nicht gelesen werden.";
const char kMsgNotExtracted[] = "Nicht entpackte Dateien: ";
const char kMsgStopAll[] = "Soll das Entpacken ganz abgebrochen werden?";
const char kMsgReallyCancel[] = "Wollen Sie wirklich abbrechen?";
const char kMsgStartSetup[] = "Soll Setup jetzt gestartet werden?";
const char kMsgOverwriteHead[] = "Soll die Datei\n";
const char kMsgOverwriteTail[] = "\n\xFC" "berschrieben werden?";
const char kMsgOverwriteAttr[] = "\nEs ist das R, S oder H Attribut gesetzt!";
const char kCaptionError[] = "Fehler";
const char kCaptionWarning[] = "Warnung";
const char kCaptionRun[] = "Ausf\xFC" "hren";
const char kDialogCaption[] = "Halvesund - Selbstentpackendes " SFX_FORMAT_TEXT "-Archiv";

const char* DialogCaption() { return kDialogCaption; }

int ShowBox(const char* text, const char* caption, PlatBoxStyle style) {
  char textBuffer[kCatalogueTextCap];
  char captionBuffer[kCatalogueTextCap];
  return PlatMessageBox(PlatCatalogueText(text, textBuffer, kCatalogueTextCap),
                        PlatCatalogueText(caption, captionBuffer, kCatalogueTextCap), style);
}

void ShowError(const char* text) { ShowBox(text, kCaptionError, kBoxError); }

void ReportFailure(const char* text) {
  ShowError(text);
  g_failFlag = 1;
}

void ReportDamage() {
  if (g_failFlag == 0) ShowError(kMsgArchiveDamaged);
  g_failFlag = 1;
}

bool AskYesNo(const char* text) { return ShowBox(text, kCaptionWarning, kBoxQuestion) == kAnswerYes; }
