/*
 * UTDF reading and writing is handed to whichever service implementation is installed. Until there
 * is one, a built-in fallback takes the calls, sets the global error message and returns false, so
 * callers need no null check. The file format object looks the service up on each call and
 * therefore follows a later installation.
 */
#include "documents/UtdfServices.h"

#include <QByteArray>
#include <cstring>
#include <iterator>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/HookSlots.h"
#include "documents/FileFormats.h"
#include "platform/ShortString.h"

namespace {

IUtdfServices nullServices;
IUtdfServices* installed = nullptr;

constexpr int kReadErrorCode = 10003;   // the file's kind cannot be opened
constexpr int kWriteErrorCode = 10001;  // saving
constexpr int kHelpContext = 77;

class UtdfFile2006 : public IFileFormat {
 public:
  // The version is ignored; the kind of file and the service's own answer decide, for writing as
  // well as reading.
  bool Reads(FileTypeIndex kind, int) const override { return kind == NewUTDFFile && UtdfServices().Available(); }
  bool Writes(FileTypeIndex kind, int version) const override { return Reads(kind, version); }
  bool CanBecomeDocument(const QString& fileName) override { return UtdfServices().CheckNewUTDFFile(fileName); }
  bool ReadFile(const FileReadRequest& r) override {
    // Both flags are passed inverted: a request with UseLock and AsDocument set sends false for
    // each.
    return UtdfServices().ImportNewUTDFFile(r.FileName, !r.UseLock, !r.AsDocument, 0);
  }
  bool WriteFile(const FileWriteRequest& r, QIODevice& out) override {
    return UtdfServices().ExportNewUTDFFile(r.FileName, out);
  }
};

void notAvailable(const QString& fileName, const char* location, int code) {
  SetGlobalErrorMsg(
      QStringLiteral("UTDF files cannot be exchanged in this version of the program:\r\t\"%1\"").arg(fileName),
      QString::fromLatin1(location), code, kHelpContext, mtError);
}

}  // namespace

// Overwrites the object's raw bytes, so the struct must not gain members that manage memory, such
// as a QString.
void TUTDFFileConfiguration::Clear() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

QString GetUTDFFileName(const char (&slot)[kUTDFFileNameSize]) {
  const void* end = std::memchr(slot, 0, kUTDFFileNameSize);
  // A name may fill the slot with no terminating zero; the length is then the slot size, and the
  // read stays inside the array.
  const qsizetype n = end ? static_cast<const char*>(end) - slot : kUTDFFileNameSize;
  return QString::fromUtf8(slot, n);
}

void SetUTDFFileName(char (&slot)[kUTDFFileNameSize], const QString& name) {
  const QByteArray utf8 = name.toUtf8();
  // One byte is held back so that a cut name still ends in a zero.
  const int n = shortstring::cutLength(utf8, kUTDFFileNameSize - 1);
  // Clearing the whole slot first removes the tail of a longer earlier name.
  std::memset(slot, 0, kUTDFFileNameSize);
  std::memcpy(slot, utf8.constData(), size_t(n));
}

bool IUtdfServices::ImportUTDFFiles(const QString& FileName, const TUTDFFileConfiguration&) {
  notAvailable(FileName, "ImportUTDFFiles", kReadErrorCode);
  return false;
}

bool IUtdfServices::ExportUTDFFiles(const QString& FileName, TUTDFFileConfiguration&, QString*, AtomicFileSet*) {
  notAvailable(FileName, "ExportUTDFFiles", kWriteErrorCode);
  return false;
}

bool IUtdfServices::ImportNewUTDFFile(const QString& FileName, bool, bool, int) {
  notAvailable(FileName, "ImportNewUTDFFile", kReadErrorCode);
  return false;
}

bool IUtdfServices::ExportNewUTDFFile(const QString& FileName, QIODevice&) {
  notAvailable(FileName, "ExportNewUTDFFile", kWriteErrorCode);
  return false;
}

// The pointer is stored without taking ownership, so the implementation must outlive its use here;
// nullptr brings the fallback back.
void SetUtdfServices(IUtdfServices* services) { installed = services; }
IUtdfServices& UtdfServices() { return installed ? *installed : nullServices; }
bool UtdfServicesInstalled() { return installed != nullptr && installed != &nullServices; }

namespace {
// Each member counts as installed once the installed implementation answers it.
constexpr const char* kMembers[] = {"ImportUTDFFiles",   "ExportUTDFFiles", "ImportNewUTDFFile",
                                    "ExportNewUTDFFile", "CleanUTDFData",   "CheckNewUTDFFile"};
[[maybe_unused]] const bool kListed = RegisterSlotSource("IUtdfServices", int(std::size(kMembers)), [](SlotList& list) {
  // Without an installed implementation the first test fails, and Implements is not asked of the
  // fallback.
  for (const char* m : kMembers) list.Add(m, UtdfServicesInstalled() && UtdfServices().Implements(m));
});
}  // namespace

IFileFormat& UtdfFileFormat() {
  // Created on the first call and shared by all callers, so the returned reference stays valid
  // between calls.
  static UtdfFile2006 format;
  return format;
}
