#pragma once
// What the file roads and the model call of the UTDF exchange. The exchange
// itself lives in a later library that links this one, so it installs its
// implementation here at start-up; until then the null object answers, and
// every import or export it is asked for is reported in the error store as
// not available (never as done).
#include <QString>

class AtomicFileSet;
#include <cstddef>
#include <cstdint>

class IFileFormat;
class QIODevice;

// ---------------------------------------------------------------------------
// The five UTDF 2.1 table names and two options, kept in the settings store
// and in diagram text files.

inline constexpr int kUTDFFileNameSize = 260;  // zero-terminated UTF-8

#pragma pack(push, 1)
struct TUTDFFileConfiguration {
  char TimingsTableFileName[kUTDFFileNameSize];
  char PhasingsTableFileName[kUTDFFileNameSize];
  char LanesTableFileName[kUTDFFileNameSize];
  char LayoutTableFileName[kUTDFFileNameSize];
  char VolumeTableFileName[kUTDFFileNameSize];
  uint8_t UseAutoSetFileNames;
  uint8_t StiffenGrid;

  TUTDFFileConfiguration() { Clear(); }
  void Clear();
};
#pragma pack(pop)
static_assert(sizeof(TUTDFFileConfiguration) == 1302);
static_assert(offsetof(TUTDFFileConfiguration, PhasingsTableFileName) == 260);
static_assert(offsetof(TUTDFFileConfiguration, LanesTableFileName) == 520);
static_assert(offsetof(TUTDFFileConfiguration, LayoutTableFileName) == 780);
static_assert(offsetof(TUTDFFileConfiguration, VolumeTableFileName) == 1040);
static_assert(offsetof(TUTDFFileConfiguration, UseAutoSetFileNames) == 1300);
static_assert(offsetof(TUTDFFileConfiguration, StiffenGrid) == 1301);

// A name slot: the bytes up to the first zero (all 260 when there is none,
// as a damaged record may hold), broken UTF-8 decoded leniently.
QString GetUTDFFileName(const char (&slot)[kUTDFFileNameSize]);
// Stores at most 259 bytes, cut on a character boundary, and zero-fills the rest.
void SetUTDFFileName(char (&slot)[kUTDFFileNameSize], const QString& name);

// ---------------------------------------------------------------------------
// LinkFlags contract of RealizeUTDFDataAsDiagram: before it links the
// instances that share an ID number, every imported intersection's LinkFlags
// holds 1 when its timings must not serve as the reference for the others,
// else 0.
inline constexpr int32_t kUTDFLinkFlagNotReference = 1;
inline constexpr int32_t kUTDFLinkFlagReference = 0;

// ---------------------------------------------------------------------------

class IUtdfServices {
 public:
  virtual ~IUtdfServices() = default;

  // Whether the combined file can be imported and exported (the null object: no).
  virtual bool Available() const { return false; }
  // Whether the member of that name is answered by a real implementation
  // rather than the null object's behaviour (the null object: none).
  virtual bool Implements(const char* Member) const { return false; }

  // Reads the UTDF 2.1 tables named in FileNames (relative names resolved in
  // FileName's folder; the layout table is required) into the document.
  virtual bool ImportUTDFFiles(const QString& FileName, const TUTDFFileConfiguration& FileNames);
  // Writes the five UTDF 2.1 tables named from FileName and stores their
  // names in FileNames. A table that cannot be written ends the export; its
  // file and the reason go to Why when given (the caller says it, once),
  // else they are shown. With Set, the tables in Set's folder are written
  // into it, to be put in place with the caller's other files.
  virtual bool ExportUTDFFiles(const QString& FileName, TUTDFFileConfiguration& FileNames, QString* Why = nullptr,
                               AtomicFileSet* Set = nullptr);
  // Imports a combined UTDF 2006 file: new diagrams, or with Merge merged by
  // intersection ID number. A missing file gives "File not found:\r\t\"%s\""
  // and imports nothing. True when the import was made.
  virtual bool ImportNewUTDFFile(const QString& FileName, bool ExclusiveRead, bool Merge, int FileTablesPrecluded);
  // Whether a combined UTDF 2006 file can be made into a document: found,
  // read without damage, with a timing plan common to all its nodes. Says
  // why not; changes neither the document nor the kept UTDF data, so that
  // File Open can keep the open document when the file is of no use (the
  // null object: true, the import itself reports).
  virtual bool CheckNewUTDFFile(const QString& FileName) { return true; }
  // Writes the document as one combined UTDF 2006 CSV file into Out (the
  // caller makes it the file FileName only after a complete write, and says
  // why when Out refuses a write; FileName names it in messages).
  virtual bool ExportNewUTDFFile(const QString& FileName, QIODevice& Out);
  // Forgets the UTDF data kept from earlier imports.
  virtual void CleanUTDFData() {}
};

// Installs an implementation (not owned); nullptr restores the null object.
void SetUtdfServices(IUtdfServices* services);
IUtdfServices& UtdfServices();
// Whether an implementation, not the null object, is installed.
bool UtdfServicesInstalled();

// The combined UTDF 2006 file (".CSV") as a format of the open and save road,
// read and written through the installed exchange; it serves the kind only
// while the exchange says the combined file is Available() (registered by
// this library).
IFileFormat& UtdfFileFormat();
