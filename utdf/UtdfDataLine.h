#pragma once
// One text line of a UTDF table and the typed readers of its columns. A
// fixed-column line (".Dat" tables) finds a column by character position and
// width, a comma line (".CSV" tables and the combined file) by field number.
// The enumerations here are shared by the whole UTDF exchange; their member
// order is the compared value.
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <cstdint>
#include <vector>

#include "platform/Exceptions.h"

enum ApproachDirectionIndex : uint8_t {
  ADNorth,
  ADSouth,
  ADEast,
  ADWest,
  ADNorthEast,
  ADSouthWest,
  ADSouthEast,
  ADNorthWest
};
inline constexpr int kApproachDirectionCount = 8;

enum ApproachLaneGroupIndex : uint8_t { ALThrough, ALLeftTurn, ALRightTurn, ALHardLeftTurn, ALHardRightTurn, ALUTurn };
inline constexpr int kApproachLaneGroupCount = 6;

// Which tables or sections supplied data for a node; also the tables kept out
// of a merge. A set holds member n as bit n.
enum TFileTableLoaded : uint8_t {
  IsTimingsTableLoaded,
  IsPhasingsTableLoaded,
  IsLanesTableLoaded,
  IsLayoutTableLoaded,
  IsVolumeTableLoaded,
  IsNodesTableLoaded,
  IsLinksTableLoaded,
  IsNetworkTableLoaded
};
using TFileTableLoadedSet = uint8_t;
constexpr TFileTableLoadedSet TableBit(TFileTableLoaded t) { return TFileTableLoadedSet(1u << t); }

enum ColumnScopeIndex : uint8_t { CSUtdfBothVers, CSUtdf2_1Only, CSUtdf2006Only };
enum TSignIndex : uint8_t { SINoSign, SIPositive, SINegative };
// DPHundredths: one or two decimals, for factors read to the hundredth (a
// peak hour factor of 0.98 written as "1.0" would read back as no factor).
enum TDecimalPointIndex : uint8_t { DPNever, DPSometimes, DPAlways, DPHundredths };

enum TUtdfFormatFlags : uint8_t { FFSuppressZeroes, FFHighPrecision, FFOverridden };
using TUtdfFormatFlagSet = uint8_t;
constexpr TUtdfFormatFlagSet FormatFlag(TUtdfFormatFlags f) { return TUtdfFormatFlagSet(1u << f); }

inline constexpr const char* UtdfDirectionLabels[kApproachDirectionCount] = {"N",  "S",  "E",  "W",
                                                                             "NE", "SW", "SE", "NW"};

// A number a table did not supply; a value counts as supplied above the threshold.
inline constexpr double kUtdfNoValue = -3.4028235e38;
inline constexpr double kUtdfPresenceThreshold = -1.7014117e38;
inline bool UtdfValuePresent(double v) { return v > kUtdfPresenceThreshold; }

// Four single-character values: phase lists and barrier-ring positions.
using TPackedByteArray = std::array<uint8_t, 4>;

// The longest line a table reader accepts; a longer one marks a damaged file.
inline constexpr int kMaxUtdfLineLength = 32768;

struct TUTDFColumnRecord {
  QString ColLabel;
  // 1-based field (comma line) or first character position (fixed columns);
  // 0 = not in this table; negative only while a label line is mapped.
  int32_t ColNumber = 0;
  int32_t ColWidth = 0;  // fixed columns only
  bool ValidDirectionAndLane = false;
  ApproachDirectionIndex ApproachDirection = ADNorth;
  ApproachLaneGroupIndex ApproachLaneGroup = ALThrough;
  ColumnScopeIndex ColumnScope = CSUtdfBothVers;
};
using TUTDFColumnRecordArray = std::vector<TUTDFColumnRecord>;

// A missing column or a value that is not a number.
// The column it concerns, when known, for the reader's report.
class EColumnInvalid : public ECorvantaError {
 public:
  explicit EColumnInvalid(const QString& message) : ECorvantaError(message) {}
  EColumnInvalid(const QString& message, const TUTDFColumnRecord& column)
      : ECorvantaError(message), ColumnLabel(column.ColLabel), ColumnNumber(column.ColNumber) {}

  QString ColumnLabel;
  int32_t ColumnNumber = 0;  // 0: not known
};

class TUtdfDataLine {
 public:
  virtual ~TUtdfDataLine() = default;

  virtual void SetAsString(const QString& Value) { DataLine = Value; }
  virtual bool IsColumnInBounds(const TUTDFColumnRecord& UTDFColumn) const { return UTDFColumn.ColNumber > 0; }
  virtual int ColumnCount() const = 0;
  // Empty when the column is out of bounds.
  QString GetColumnText(const TUTDFColumnRecord& UTDFColumn) const { return GetColumnView(UTDFColumn).toString(); }
  // The same text without a copy, valid until the line changes.
  virtual QStringView GetColumnView(const TUTDFColumnRecord& UTDFColumn) const = 0;

  const QString& GetAsString() const { return DataLine; }
  // The column text; a column out of bounds raises EColumnInvalid.
  QString GetLabelFromColumn(const TUTDFColumnRecord& UTDFColumn) const;
  // kUtdfNoValue when the column is out of bounds or blank (blanks and star
  // marks only); EColumnInvalid when its number characters form no number,
  // or when it holds text and no number characters at all.
  double GetNumberFromColumn(const TUTDFColumnRecord& UTDFColumn, bool& HasDecimalPlace, bool& Overridden) const;
  // Stores a supplied number into Num (unless OnlyIfWasZero and Num is
  // nonzero), converting metric values by the factor; returns the star mark.
  bool GetSingleFromColumn(const TUTDFColumnRecord& UTDFColumn, float& Num, bool OnlyIfWasZero,
                           double MetricConversionFactor) const;
  // Rounded half to even; 0 without a number. A number outside the 32-bit
  // range raises EColumnInvalid.
  void GetIntegerFromColumn(const TUTDFColumnRecord& UTDFColumn, int32_t& Num, bool& Overridden) const;
  // Below 1 gives 0; above 255 raises EColumnInvalid.
  void GetByteFromColumn(const TUTDFColumnRecord& UTDFColumn, uint8_t& Num) const;
  // A sign and up to Size single-character values ("26", "-14", "1A").
  void GetByteArrayFromColumn(const TUTDFColumnRecord& UTDFColumn, uint8_t* ByteArray, TSignIndex& Sign,
                              int Size) const;
  void GetByteArrayFromColumn(const TUTDFColumnRecord& UTDFColumn, TPackedByteArray& ByteArray,
                              TSignIndex& Sign) const {
    GetByteArrayFromColumn(UTDFColumn, ByteArray.data(), Sign, int(ByteArray.size()));
  }

 protected:
  QString DataLine;
};

// Column-aligned line: a column is ColWidth characters from ColNumber.
class TUtdfDataLineString : public TUtdfDataLine {
 public:
  bool IsColumnInBounds(const TUTDFColumnRecord& UTDFColumn) const override;
  int ColumnCount() const override { return 0; }
  QStringView GetColumnView(const TUTDFColumnRecord& UTDFColumn) const override;
};

// Comma line: a column is the ColNumber-th field. The fields are found once
// per line and kept as places in the line (a quoted field as its own text),
// so that reading a cell copies nothing.
class TUtdfDataLineStringList : public TUtdfDataLine {
 public:
  void SetAsString(const QString& Value) override;
  bool IsColumnInBounds(const TUTDFColumnRecord& UTDFColumn) const override;
  int ColumnCount() const override { return int(fields_.size()); }
  QStringView GetColumnView(const TUTDFColumnRecord& UTDFColumn) const override;
  // The fields as SplitUtdfCommaLine gives them.
  QStringList GetDataStrings() const;

 private:
  struct Field {
    qsizetype Start = 0;  // in the line, or in unquoted_ when Quoted
    qsizetype Length = 0;
    bool Quoted = false;
  };
  QStringView fieldView(const Field& f) const;
  std::vector<Field> fields_;
  // The text of the quoted fields, one after another.
  QString unquoted_;
};

// Splits at every comma and only there; a field that begins with a double
// quote runs to its closing quote ("" inside stands for one) and loses its
// quotes. An empty line has no fields.
QStringList SplitUtdfCommaLine(const QString& Line);
// The field as the comma writer puts it: quoted (inner quotes doubled) when
// it holds a comma or a double quote.
QString QuoteUtdfField(const QString& Field);
