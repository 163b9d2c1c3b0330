// The message texts the tests expect, word for word, written once. Each
// constant holds the CP1252 bytes the program logic passes to the front end,
// which is what the scripted front end records. Utf8() gives the same text
// as the Linux terminal prints it and as Wine's message-box trace reads back.
#pragma once

#include <stdexcept>
#include <string>

namespace messages {

// Escapes are split from the following letter so that it is not read as
// another hex digit.
inline const std::string kDamaged =
    "Das Archiv ist besch\xE4"
    "digt.";
inline const std::string kStubDamaged =
    "Der Selbstentpacker ist besch\xE4"
    "digt!";
inline const std::string kLhaNotFound = "LHA-Archiv nicht gefunden.";
inline const std::string kArjNotFound = "ARJ-Archiv nicht gefunden.";
inline const std::string kZipNotFound = "ZIP-Archiv nicht gefunden.";
inline const std::string kRarNotFound = "RAR-Archiv nicht gefunden.";
inline const std::string kHeaderNotFound = "File-Header nicht gefunden.";
inline const std::string kDescriptorNotFound = "Data-Descriptor nicht gefunden.";
inline const std::string kEncrypted =
    "Die Datei ist verschl\xFC"
    "sselt.";
inline const std::string kSplit = "Die Datei ist teilweise in diesem Archiv";
inline const std::string kUnsupported =
    "Version nicht unterst\xFC"
    "tzt.";
inline const std::string kEighthBit =
    "Das 8. Bit wird nicht gel\xF6"
    "scht.";
inline const std::string kCannotCreate = "Die Datei kann nicht erzeugt werden.";
inline const std::string kCannotWrite = "Die Datei kann nicht geschrieben werden.";
inline const std::string kCannotMakeDir = "Das Verzeichnis kann nicht erzeugt werden.";
// A link on an entry's way; the link's path follows on a second line.
inline const std::string kLinkRefused =
    "Eine Verkn\xFC"
    "pfung im Zielverzeichnis wird nicht verfolgt.";
inline const std::string kBadPath = "Der Pfad ist nicht korrekt.";
inline const std::string kLowSpace =
    "Auf dem Laufwerk ist nicht genug Platz frei.\nSoll das Archiv trotzdem entpackt werden?";
inline const std::string kNoSpace = "Auf dem Laufwerk ist nicht genug Platz frei.";
inline const std::string kCannotReadSelf = "Die Programmdatei kann nicht gelesen werden.";
inline std::string NotExtracted(int n) { return "Nicht entpackte Dateien: " + std::to_string(n); }
// The closing count of any number of entries.
inline bool IsNotExtracted(const std::string& text) {
  return text.rfind("Nicht entpackte Dateien: ", 0) == 0;
}
// What a stopped extraction says it did (caption: the dialogs' own).
inline std::string CancelledAfter(int n) {
  return "Abgebrochen. Entpackte Dateien: " + std::to_string(n);
}
inline const std::string kPathTooLong = "Pfad zu lang";
inline const std::string kStopAll = "Soll das Entpacken ganz abgebrochen werden?";
inline const std::string kReallyCancel = "Wollen Sie wirklich abbrechen?";
inline const std::string kStartSetup = "Soll Setup jetzt gestartet werden?";
// The overwrite question: head, the file's path, tail; the attribute line
// follows the tail for a read-only, system or hidden file.
inline const std::string kOverwriteHead = "Soll die Datei\n";
inline const std::string kOverwriteTail =
    "\n\xFC"
    "berschrieben werden?";
inline const std::string kAttrLine = "\nEs ist das R, S oder H Attribut gesetzt!";
inline std::string OverwriteText(const std::string& path) {
  return kOverwriteHead + path + kOverwriteTail;
}

inline const std::string kCaptionError = "Fehler";
inline const std::string kCaptionWarning = "Warnung";
inline const std::string kCaptionRun =
    "Ausf\xFC"
    "hren";

// A catalogue text in UTF-8. The catalogue keeps to ASCII and the Latin-1
// letters, where CP1252 and Unicode agree; anything else is a fault of the
// test.
inline std::string Utf8(const std::string& cp1252) {
  std::string out;
  for (unsigned char c : cp1252) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c >= 0xA0) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      throw std::invalid_argument("not a catalogue character");
    }
  }
  return out;
}

}  // namespace messages
