#pragma once
// Header and footer logos of printed and exported diagram pages: one logo per
// anchor position, a set of six kept with the document, and the program-wide
// default set (kept in the settings) that a document logo may defer to.
#include <QByteArray>
#include <QImage>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

#include "appbase/StreamRecords.h"

// Even anchors are header positions, odd ones footer positions.
enum TAnchorPointIndex : int {
  APTopLeft = 0,
  APBottomLeft = 1,
  APTopCenter = 2,
  APBottomCenter = 3,
  APTopRight = 4,
  APBottomRight = 5,
};
inline constexpr int kAnchorPointCount = 6;
inline bool IsHeaderAnchor(int anchor) { return anchor % 2 == 0; }

// Bits of TAgencyLogoRecord::LogoOptions.
enum : uint8_t {
  kLogoUseDefault = 1,  // draw the default set's logo at this anchor
  kLogoHidden = 2,
  kLogoFreeRatio = 4,  // width and height are not kept in the picture's ratio
  kLogoFromFile = 16,  // reloaded from FileName whenever that file exists
};

#pragma pack(push, 1)
struct TAgencyLogoRecord {
  float WidthInches = 0;
  float HeightInches = 0;
  uint8_t LogoOptions = 0;
};
#pragma pack(pop)
static_assert(sizeof(TAgencyLogoRecord) == 9);

// Chunk subcategories of one logo.
enum : uint8_t { kLogoSubRecord = 0, kLogoSubFileName = 1, kLogoSubPicture = 2 };

// Settings value of the default set, and the chunk categories of the set in
// the settings and in the diagram file.
inline const QString kHeaderFooterLogosValue = QStringLiteral("HeaderFooterLogos");
inline constexpr uint8_t kLogoCategorySettings = 1;
inline constexpr uint8_t kLogoCategoryDiagramFile = 2;

// A picture in its own file format: the encoded bytes are kept as they came
// (so that a save writes them back unchanged, whatever Qt can decode) and
// decoded once for drawing. A format Qt cannot decode (metafiles) keeps its
// bytes and draws nothing.
struct TLogoPicture {
  QByteArray Data;
  QImage Image;
  static std::unique_ptr<TLogoPicture> FromData(const QByteArray& data);
  bool HasContent() const { return !Data.isEmpty(); }
  // Lower-case suffix of the data's image format ("png", "jpg"...); empty when
  // not recognised.
  QString FormatSuffix() const;
};

class TAgencyLogo {
 public:
  TAgencyLogo() = default;
  TAgencyLogo(const TAgencyLogo& other) { Assign(other); }
  TAgencyLogo& operator=(const TAgencyLogo& other) {
    if (this != &other) Assign(other);
    return *this;
  }

  TAgencyLogoRecord LogoParameters;
  std::unique_ptr<TLogoPicture> Logo;
  QByteArray FileName;  // UTF-8

  void Clear();
  // Loads the picture from FileName when that file exists.
  void Initialize();
  void Assign(const TAgencyLogo& source);
  bool HasVisibleLogo() const;
  bool HasPicture() const { return Logo && Logo->HasContent(); }
  // Ignored unless the file exists: links the logo to it at the picture's
  // size on the screen, visible and not deferring.
  void SetFileName(const QString& fileName);
  QString FileNameText() const { return QString::fromUtf8(FileName); }

  void SaveInStream(TStream& stream, uint8_t category, const TLogoPicture* picture) const;
  // Reads the logo's chunks; stops (seeking back) at the first header that
  // does not continue the logo. storeImageFiles writes an embedded picture
  // into the per-user logo folder and points FileName at it. Returns the
  // last subcategory read (-1: none).
  int ReadFromStream(TStream& stream, uint8_t category, int anchor, bool storeImageFiles);

 private:
  void StoreImageFile(int anchor);
};

class TNetworkAgencyLogoHeadersAndFooters {
 public:
  // defaultSet: the set consulted where a logo defers; nullptr is the
  // program-wide default set. The default set itself passes itself.
  explicit TNetworkAgencyLogoHeadersAndFooters(TNetworkAgencyLogoHeadersAndFooters* defaultSet = nullptr);
  TNetworkAgencyLogoHeadersAndFooters(const TNetworkAgencyLogoHeadersAndFooters&) = delete;
  TNetworkAgencyLogoHeadersAndFooters& operator=(const TNetworkAgencyLogoHeadersAndFooters&) = delete;

  std::array<TAgencyLogo, kAnchorPointCount> NetworkAgencyLogos;
  TNetworkAgencyLogoHeadersAndFooters* MyDefaultAgencyLogoSet = nullptr;

  void Clear();
  // Copies the six logos (not the default set it defers to).
  void Assign(const TNetworkAgencyLogoHeadersAndFooters& source);
  const TAgencyLogo& GetApplicableAgencyLogo(int anchor) const;
  // The tallest visible header and footer logos, inches (not their sums).
  void GetHeaderFooterMargins(double& top, double& bottom) const;
  double HeaderFooterVertSizeInch() const;

  // withImages: each anchor carries the picture of its applicable logo.
  void SaveInStream(TStream& stream, uint8_t category, bool withImages) const;
  void ReadFromStream(TStream& stream, uint8_t category, bool storeImageFiles);
  QByteArray ToBytes(uint8_t category, bool withImages) const;
};

TNetworkAgencyLogoHeadersAndFooters& DefaultAgencyLogoSet();
TNetworkAgencyLogoHeadersAndFooters& DocumentAgencyLogoSet();
// The document's set := a copy of the default set (a new document).
void ResetDocumentLogoSet();
// After a change of the logos: when the document's header and footer are no
// longer heightInchesBefore high, every diagram with a window is told that
// its page changed size (a window at "To Fit" fits it again).
void NotifyLogoHeightChange(double heightInchesBefore);

// The default set from the settings value "HeaderFooterLogos"; a missing key
// or a value of 7 bytes or less leaves it as it is.
void LoadHeaderFooterOptions();
// Writes the default set (without pictures) as that value; false when the
// key could not be written.
bool SaveHeaderFooterOptions();

// The folder embedded logo pictures are written to by a read with
// storeImageFiles.
QString LogoImageFolder();
