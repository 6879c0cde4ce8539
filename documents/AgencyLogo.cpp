/*
 * Holds the logo pictures of the header and footer anchors and moves them between memory, a
 * chunked stream, the registry and image files. A logo keeps its encoded bytes beside the decoded
 * image, so saving writes the bytes unchanged. Sets are layered: an entry may defer to the default
 * set, and the margins follow from whichever entry applies. The stream has no logo count; both
 * readers find where a logo ends from the order of its sub-records, so the writing order must not
 * change.
 */
#include "documents/AgencyLogo.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>

#include "appbase/ChangeNotifier.h"
#include "appbase/RegistryFallback.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "documents/ClipboardStream.h"
#include "platform/AtomicFile.h"
#include "platform/Registry.h"

namespace {

// Indexed by anchor number; the name starts the file name that StoreImageFile builds.
constexpr const char* kAnchorNames[kAnchorPointCount] = {"TopLeft",      "BottomLeft", "TopCenter",
                                                         "BottomCenter", "TopRight",   "BottomRight"};

// Picture files a logo may be written as; anything else takes the format Qt
// recognises in the data.
bool isImageSuffix(const QString& suffix) {
  // The comparison is case-sensitive, so callers pass the suffix in lower case.
  static const QStringList known = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                    QStringLiteral("bmp"), QStringLiteral("gif"), QStringLiteral("ico"),
                                    QStringLiteral("emf"), QStringLiteral("wmf")};
  return known.contains(suffix);
}

// Falls back to 96 when there is no GUI application, no screen or no positive density, so callers
// can divide by the result.
double screenPixelsPerInch() {
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    if (QScreen* screen = app->primaryScreen()) {
      const double ppi = screen->logicalDotsPerInch();
      if (ppi > 0) return ppi;
    }
  return 96.0;
}

}  // namespace

// ---- TLogoPicture

std::unique_ptr<TLogoPicture> TLogoPicture::FromData(const QByteArray& data) {
  auto picture = std::make_unique<TLogoPicture>();
  // The bytes are copied into the picture first because the buffer reads from that member. They
  // stay there even when decoding fails.
  picture->Data = data;
  QBuffer buffer(&picture->Data);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  picture->Image = reader.read();  // a null image when Qt cannot decode it
  return picture;
}

QString TLogoPicture::FormatSuffix() const {
  // QBuffer needs a non-const array, hence the copy, which shares its data. Unrecognised data
  // gives an empty suffix.
  QByteArray copy = Data;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  return QString::fromLatin1(QImageReader::imageFormat(&buffer)).toLower();
}

// ---- TAgencyLogo

void TAgencyLogo::Clear() {
  LogoParameters = {};
  Logo.reset();
  FileName.clear();
}

// Each early return leaves Logo as it was, so a missing, unreadable or empty file does not take
// away a picture already read from a stream.
void TAgencyLogo::Initialize() {
  if (FileName.isEmpty()) return;
  QFile file(FileNameText());
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) return;
  const QByteArray bytes = file.readAll();
  if (bytes.isEmpty()) return;
  Logo = TLogoPicture::FromData(bytes);
}

void TAgencyLogo::Assign(const TAgencyLogo& source) {
  LogoParameters = source.LogoParameters;
  FileName = source.FileName;
  // Each logo owns its picture, so the object is duplicated. The copy is made before the old
  // picture is released, which keeps self-assignment valid.
  if (source.Logo)
    Logo = std::make_unique<TLogoPicture>(*source.Logo);
  else
    Logo.reset();
}

bool TAgencyLogo::HasVisibleLogo() const { return !(LogoParameters.LogoOptions & kLogoHidden) && HasPicture(); }

void TAgencyLogo::SetFileName(const QString& fileName) {
  if (fileName.isEmpty() || !QFileInfo(fileName).isFile()) return;
  FileName = fileName.toUtf8();
  Initialize();
  if (!Logo || Logo->Image.isNull()) return;
  // Pixels become inches at the screen's density: an image 192 pixels wide at 96 per inch gets a
  // width of 2 inches.
  const double ppi = screenPixelsPerInch();
  LogoParameters.WidthInches = float(Logo->Image.width() / ppi);
  LogoParameters.HeightInches = float(Logo->Image.height() / ppi);
  // Assigned, not combined: option bits set earlier, such as hidden or use-default, are dropped
  // when a file is chosen.
  LogoParameters.LogoOptions = kLogoFromFile;
}

void TAgencyLogo::SaveInStream(TStream& stream, uint8_t category, const TLogoPicture* picture) const {
  WriteStreamRecordHeader(stream, category, kLogoSubRecord, 1, sizeof LogoParameters);
  stream.WriteBuffer(&LogoParameters, sizeof LogoParameters);
  // The length is stored in a 16-bit count, so 65535 bytes is the limit.
  if (FileName.size() > 0xFFFF) throw EWriteError("Logo file name too long");
  WriteStreamRecordHeader(stream, category, kLogoSubFileName, uint16_t(FileName.size()), 1);
  stream.WriteBuffer(FileName.constData(), FileName.size());
  if (picture && picture->HasContent()) {
    // The picture is one element of many bytes, unlike the name, which is many elements of one
    // byte: 70000 bytes would not fit the 16-bit count.
    WriteStreamRecordHeader(stream, category, kLogoSubPicture, 1, uint32_t(picture->Data.size()));
    stream.WriteBuffer(picture->Data.constData(), picture->Data.size());
  }
}

// Reads the chunks of one logo and returns the last sub-category accepted, or -1 if there was
// none; the set's reader uses this to tell where the next logo begins.
int TAgencyLogo::ReadFromStream(TStream& stream, uint8_t category, int anchor, bool storeImageFiles) {
  Clear();
  int previous = -1;
  while (stream.Remaining() > 0) {
    const int64_t start = stream.Position();
    const TStreamRecordHeader h = ReadStreamRecordHeader(stream);
    // Sub-categories must rise within a logo, so a repeated or lower one belongs to the next logo.
    // The position goes back to the header so that the caller can read it again.
    if (h.RecordCategory != category || int(h.RecordSubCategory) <= previous || h.RecordSubCategory > kLogoSubPicture) {
      stream.SetPosition(start);
      break;
    }
    previous = h.RecordSubCategory;
    CheckChunkBody(stream, h);
    const int64_t bodyStart = stream.Position();
    switch (h.RecordSubCategory) {
      case kLogoSubRecord:
        if (h.Count > 0) ReadChunkElement(stream, h, &LogoParameters, sizeof LogoParameters);
        break;
      case kLogoSubFileName:
        if (h.RecordSize == 1) {
          FileName = ReadChunkBody(stream, h);
        } else {
          // Wider elements (a UTF-16 name): the first byte of each.
          FileName = QByteArray(h.Count, '\0');
          if (h.RecordSize > 1)
            for (int i = 0; i < h.Count; ++i) {
              char c = 0;
              stream.ReadBuffer(&c, 1);
              stream.Skip(int64_t(h.RecordSize) - 1);
              FileName[i] = c;
            }
        }
        break;
      case kLogoSubPicture: {
        const QByteArray data = ReadChunkBody(stream, h);
        if (!data.isEmpty()) Logo = TLogoPicture::FromData(data);
        break;
      }
    }
    // Moves to the end of the body whatever the case above consumed, so a chunk longer than
    // expected does not shift the following header.
    SkipToChunkEnd(stream, bodyStart, h);
  }
  // A picture from the stream is written out and the name redirected to that file. Otherwise the
  // named file is loaded if no picture came or the options say it comes from a file; if that
  // fails, the streamed picture remains.
  if (storeImageFiles && HasPicture() && !FileName.isEmpty())
    StoreImageFile(anchor);
  else if (!HasPicture() || (LogoParameters.LogoOptions & kLogoFromFile))
    Initialize();
  return previous;
}

// Logo must be set, as the caller checks. On every early return FileName keeps its old value.
void TAgencyLogo::StoreImageFile(int anchor) {
  if (anchor < 0 || anchor >= kAnchorPointCount) return;
  const QString folder = LogoImageFolder();
  if (folder.isEmpty() || !QDir().mkpath(folder)) return;
  // The extension of the stored name's last component, when it is an image
  // type; else the one the data says.
  QString suffix = QFileInfo(FileNameText().replace(QLatin1Char('\\'), QLatin1Char('/'))).suffix().toLower();
  if (!isImageSuffix(suffix)) suffix = Logo->FormatSuffix();
  if (!isImageSuffix(suffix)) return;
  // The picture's digest in the name: documents and configuration files with
  // different logos at one anchor must not overwrite each other's files.
  const QString digest =
      QString::fromLatin1(QCryptographicHash::hash(Logo->Data, QCryptographicHash::Sha1).toHex().left(12));
  const QString path = QDir(folder).filePath(
      QStringLiteral("%1HeaderFooter-%2.%3").arg(QString::fromLatin1(kAnchorNames[anchor]), digest, suffix));
  // Whole or not at all: a cut picture under this name would be taken for
  // the logo by every later save.
  if (!WriteFileAtomically(path, Logo->Data)) return;
  FileName = path.toUtf8();
}

// ---- TNetworkAgencyLogoHeadersAndFooters

TNetworkAgencyLogoHeadersAndFooters::TNetworkAgencyLogoHeadersAndFooters(
    TNetworkAgencyLogoHeadersAndFooters* defaultSet)
    : MyDefaultAgencyLogoSet(defaultSet) {}

void TNetworkAgencyLogoHeadersAndFooters::Clear() {
  for (TAgencyLogo& logo : NetworkAgencyLogos) logo.Clear();
}

void TNetworkAgencyLogoHeadersAndFooters::Assign(const TNetworkAgencyLogoHeadersAndFooters& source) {
  if (&source == this) return;
  for (int i = 0; i < kAnchorPointCount; ++i)
    NetworkAgencyLogos[size_t(i)].Assign(source.NetworkAgencyLogos[size_t(i)]);
}

const TAgencyLogo& TNetworkAgencyLogoHeadersAndFooters::GetApplicableAgencyLogo(int anchor) const {
  const TAgencyLogo& own = NetworkAgencyLogos[size_t(std::clamp(anchor, 0, kAnchorPointCount - 1))];
  if (!(own.LogoParameters.LogoOptions & kLogoUseDefault)) return own;
  // Deferring goes one level only: the default entry is returned even if it is itself marked
  // use-default, so there is no endless lookup.
  const TNetworkAgencyLogoHeadersAndFooters* defaults =
      MyDefaultAgencyLogoSet ? MyDefaultAgencyLogoSet : &DefaultAgencyLogoSet();
  return defaults->NetworkAgencyLogos[size_t(std::clamp(anchor, 0, kAnchorPointCount - 1))];
}

// Logos on one edge share its height, so the tallest counts: headers of 0.5 and 1.25 with a footer
// of 0.75 give top 1.25 and bottom 0.75, 2.0 in total.
void TNetworkAgencyLogoHeadersAndFooters::GetHeaderFooterMargins(double& top, double& bottom) const {
  top = 0;
  bottom = 0;
  for (int anchor = 0; anchor < kAnchorPointCount; ++anchor) {
    const TAgencyLogo& logo = GetApplicableAgencyLogo(anchor);
    if (!logo.HasVisibleLogo()) continue;
    const double h = logo.LogoParameters.HeightInches;
    // An infinite height would win the maximum and spoil the layout. Negative heights lose to the
    // initial 0.
    if (!std::isfinite(h)) continue;
    double& m = IsHeaderAnchor(anchor) ? top : bottom;
    m = std::max(m, h);
  }
}

double TNetworkAgencyLogoHeadersAndFooters::HeaderFooterVertSizeInch() const {
  double top = 0, bottom = 0;
  GetHeaderFooterMargins(top, bottom);
  return top + bottom;
}

void TNetworkAgencyLogoHeadersAndFooters::SaveInStream(TStream& stream, uint8_t category, bool withImages) const {
  for (int anchor = 0; anchor < kAnchorPointCount; ++anchor) {
    // Parameters and name are the entry's own, but the picture is the applicable one, so an entry
    // that defers to the defaults still carries the picture it shows.
    const TLogoPicture* picture = withImages ? GetApplicableAgencyLogo(anchor).Logo.get() : nullptr;
    NetworkAgencyLogos[size_t(anchor)].SaveInStream(stream, category, picture);
  }
}

// Only logos the stream reaches are cleared and refilled; later anchors keep their contents.
void TNetworkAgencyLogoHeadersAndFooters::ReadFromStream(TStream& stream, uint8_t category, bool storeImageFiles) {
  int index = 0;
  int previous = -1;
  while (stream.Remaining() > 0) {
    const int64_t start = stream.Position();
    const TStreamRecordHeader h = ReadStreamRecordHeader(stream);
    if (h.RecordCategory != category || h.RecordSubCategory > kLogoSubPicture) {
      stream.SetPosition(start);
      break;
    }
    // A sub-category that does not rise starts the next anchor: after record, name, record, the
    // second record goes to index 1.
    if (int(h.RecordSubCategory) <= previous) ++index;
    if (index < kAnchorPointCount) {
      // The logo's reader expects the header, so it is put back. That reader accepts it, so each
      // pass consumes at least one chunk and the loop ends.
      stream.SetPosition(start);
      previous = NetworkAgencyLogos[size_t(index)].ReadFromStream(stream, category, index, storeImageFiles);
    } else {
      // Logos beyond the last anchor are stepped over, leaving the stream after the whole set.
      CheckChunkBody(stream, h);
      stream.Skip(ChunkBodySize(h));
      previous = h.RecordSubCategory;
    }
  }
}

QByteArray TNetworkAgencyLogoHeadersAndFooters::ToBytes(uint8_t category, bool withImages) const {
  TMemoryStream stream;
  SaveInStream(stream, category, withImages);
  return stream.Memory();
}

TNetworkAgencyLogoHeadersAndFooters& DefaultAgencyLogoSet() {
  // The set is its own default, so its entries never look further than itself.
  static TNetworkAgencyLogoHeadersAndFooters set(&set);
  return set;
}

TNetworkAgencyLogoHeadersAndFooters& DocumentAgencyLogoSet() {
  static TNetworkAgencyLogoHeadersAndFooters set(&DefaultAgencyLogoSet());
  return set;
}

// Copies the defaults, so later changes to them reach the document only through entries marked
// use-default.
void ResetDocumentLogoSet() { DocumentAgencyLogoSet().Assign(DefaultAgencyLogoSet()); }

// The caller measures the height before its change and passes it here afterwards.
void NotifyLogoHeightChange(double heightInchesBefore) {
  if (DocumentAgencyLogoSet().HeaderFooterVertSizeInch() == heightInchesBefore) return;
  for (int i = 0; i < Diagrams().Count(); ++i) {
    TDiagramRoute* route = Diagrams().At(i);
    // Diagrams without a window are marked too; the signal goes only to those with one.
    route->DgmState |= kDgmStateLayoutChanged;
    if (route->DiagramForm()) emit ChangeNotifier().DiagramChanged(route, DiagramChange::Scaling);
  }
}

void LoadHeaderFooterOptions() {
  TRegistry reg;
  if (!OpenRegistryKeyReadOnlyWithData(reg, QString(), kHeaderFooterLogosValue)) return;
  const QByteArray bytes = reg.ReadBinary(kHeaderFooterLogosValue);
  if (bytes.size() <= 7) return;
  // Read into a copy: a damaged value leaves the default set as it was.
  TNetworkAgencyLogoHeadersAndFooters read(&DefaultAgencyLogoSet());
  TClipboardStream stream(bytes);
  // Saved settings hold no pictures, so reading loads them from the named files. If reading
  // throws, the assignment below is not reached.
  read.ReadFromStream(stream, kLogoCategorySettings, false);
  DefaultAgencyLogoSet().Assign(read);
}

bool SaveHeaderFooterOptions() {
  TRegistry reg;
  if (!reg.OpenKey(kProgramKey, true)) return false;
  TClipboardStream stream;
  DefaultAgencyLogoSet().SaveInStream(stream, kLogoCategorySettings, false);
  return stream.WriteToRegistry(reg, kHeaderFooterLogosValue);
}

QString LogoImageFolder() {
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  // An empty result tells StoreImageFile that there is nowhere to write.
  if (base.isEmpty()) return {};
  QString exe = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
  if (exe.isEmpty()) exe = QStringLiteral("Corvanta");
  return QDir(base).filePath(exe);
}
