#pragma once
// User formula columns of the travel time and delay report: a short label, a
// formula, a description and display options. The program keeps them in one
// collection, stored in the settings ("UserDefinedColumns"), exchanged
// through report-column files (".URC") and the clipboard, and compiled
// against the report's variable names before a report is built.
//
// Six built-in quantities were renamed (RT became ET, and so on); stored
// formulas and labels keep the old names and are translated on every write
// and read, so older and newer versions read each other's columns.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TRPNExpression;
class TStream;

enum TAccumulationType : uint8_t { ATDontAccumulate, ATIsACumulation, ATAccumulateExplicitly };
enum TAverageCalculationType : uint8_t { ACAverageOfExpression, ACExpressionOfAverages };
enum TExpressionDomainType : uint8_t { edNodeToNode, edPointToPoint };

// ExpressionFormatOptions bits.
inline constexpr uint8_t kFormatPercentChangeNotApplicable = 1;
inline constexpr uint8_t kFormatResultAsLetter = 2;
// GPSPointToPointDisposition bit: the value at a point is an instantaneous
// reference only (else it is added to the value at the previous point).
inline constexpr uint8_t kDispositionInstantaneousOnly = 1;

#pragma pack(push, 1)
struct TReportExpressionOptions {
  int32_t NPrecisionDigits = 0;
  uint8_t AccumulationType = ATDontAccumulate;
  uint8_t BasicEnabled = 0;
  uint8_t ExplicitCumulativeEnabled = 0;
  uint8_t AverageCalculationType = ACAverageOfExpression;
  uint8_t ExpressionFormatOptions = 0;
  uint8_t ExpressionDomainType = edNodeToNode;
  uint8_t GPSPointToPointDisposition = 0;
  uint8_t Reserved0 = 0;
  int32_t Reserved4 = 0;
  int32_t Reserved5 = 0;
  int32_t Reserved6 = 0;
};
#pragma pack(pop)
static_assert(sizeof(TReportExpressionOptions) == 24);
static_assert(offsetof(TReportExpressionOptions, AccumulationType) == 4);
static_assert(offsetof(TReportExpressionOptions, AverageCalculationType) == 7);
static_assert(offsetof(TReportExpressionOptions, ExpressionFormatOptions) == 8);
static_assert(offsetof(TReportExpressionOptions, ExpressionDomainType) == 9);
static_assert(offsetof(TReportExpressionOptions, GPSPointToPointDisposition) == 10);
static_assert(offsetof(TReportExpressionOptions, Reserved4) == 12);

// The registry value and the clipboard format of the collection.
inline const QString kUserDefinedColumnsValue = QStringLiteral("UserDefinedColumns");

// The old-name translation of formulas and labels (exposed for tests).
QString TranslateFormulaForWriting(const QString& formula);
QString TranslateFormulaForReading(const QString& formula);
QString TranslateLabelForWriting(const QString& label);
QString TranslateLabelForReading(const QString& label);

class TReportExpression {
 public:
  TReportExpression();
  ~TReportExpression();
  TReportExpression(const TReportExpression&) = delete;
  TReportExpression& operator=(const TReportExpression&) = delete;

  // The item: u32 size of the rest, then label, formula and description,
  // each a u32 length and UTF-8, then the 24 option bytes. A reader goes on
  // after the size it read, so longer items of later versions are read.
  // Reading raises EReadError on an item that does not fit its stream or
  // its own size, or holds an unknown option value; nothing is changed then.
  void SaveInStream(TStream& Stream) const;
  void ReadFromStream(TStream& Stream);

  // The formula on one line: comments cut (StripComments) or marked with two
  // backslashes, line ends as blanks, runs of blanks as one.
  QString GetFormula(bool StripComments) const;
  // "\t[C]label\t: [Cumulative ]description (= [Cumulative ]formula[, summed
  // point-to-point from the previous Node])"; the "C" forms when
  // ExplicitAccumulation and the column is accumulated explicitly.
  QString LegendDescription(bool NoTabs, bool ExplicitAccumulation, bool StripComments, bool IncludeDomainDesc) const;

  QString Label() const { return QString::fromUtf8(ShortLabel); }
  QString Formula() const { return QString::fromUtf8(Text); }
  bool IsExplicit() const { return ColumnOptions.AccumulationType == ATAccumulateExplicitly; }
  bool IsPointToPoint() const { return ColumnOptions.ExpressionDomainType == edPointToPoint; }

  QByteArray ShortLabel;
  QByteArray Text;
  QByteArray Description;
  TReportExpressionOptions ColumnOptions;
  std::unique_ptr<TRPNExpression> CompiledExpression;
  double UserData = 0;
};

// What the collection tells the preferences dialog, whose report-column
// check list shows one entry per column and one more for an explicit
// running total.
// The null object: no check list to update.
class IReportColumnListener {
 public:
  virtual ~IReportColumnListener() = default;
  // A column was added.
  virtual void ExpressionAdded(TReportExpression& /*Expression*/) {}
  // A column is about to be freed.
  virtual void ExpressionRemoved(TReportExpression& /*Expression*/) {}
};
IReportColumnListener& ReportColumnListener();
// nullptr puts the null object back.
void SetReportColumnListener(IReportColumnListener* listener);
bool ReportColumnListenerInstalled();

// The most user columns the collection holds: each is a column of every
// report table and a formula compiled for every report.
inline constexpr int kMaxReportExpressions = 1000;

class TReportExpressionCollection {
 public:
  TReportExpressionCollection() = default;
  ~TReportExpressionCollection();
  TReportExpressionCollection(const TReportExpressionCollection&) = delete;
  TReportExpressionCollection& operator=(const TReportExpressionCollection&) = delete;

  // Takes ownership.
  void AddExpressionToList(std::unique_ptr<TReportExpression> ReportExpr);
  // Frees the column (its check-list entries go with it).
  void RemoveExpression(TReportExpression* ReportExpr);
  void Clear();
  // Moves it by Step places when the new place is inside the list.
  void MoveReportExpression(TReportExpression* ReportExpr, int Step);
  int GetReportExpressionCount(bool CountExplicitlyCumulativeCols) const;
  TReportExpression* GetReportExpression(int Index) const;  // nullptr outside the list
  int IndexOf(const TReportExpression* ReportExpr) const;

  // The collection stream: a u32 count, then the items.
  void SaveInStream(TStream& Stream) const;
  static void SaveListInStream(TStream& Stream, const std::vector<TReportExpression*>& List);
  // Reads the count and appends each item (after freeing all when
  // ReplaceAll). A damaged stream raises EReadError; the items read before
  // the damage stay. A count that would take the collection past
  // kMaxReportExpressions raises EReadError before anything changes.
  void ReadFromStream(TStream& Stream, bool ReplaceAll);

  // Appends the columns of a report-column file; EReadError on a damaged
  // file, std::runtime_error when it cannot be opened.
  void MergeFromFile(const QString& FileName);
  // Puts the columns on the clipboard ("VORNA Report Expression"); nothing
  // for an empty list.
  static void CopyToClipboard(const std::vector<TReportExpression*>& ReportExpressionList);
  // Appends the clipboard's columns; false when it holds none.
  bool PasteFromClipboard();

  // The settings value "UserDefinedColumns" (with the fallback to older
  // keys): replaces the collection when the value is present and not empty.
  void LoadReportExpressions();
  // Writes the collection to the current program key.
  bool SaveReportExpressions() const;

  // Compiles every formula, point formulas against the point names and the
  // others against the node names. A compile error propagates as
  // EExpressionException (the column's compiled program is dropped).
  void CompileExpressions();
  void FreeCompiledExpressions();
  // Warns about columns of the report that are instantaneous references only.
  void VerifyReportExpressions() const;
  // The lines VerifyReportExpressions lists (empty: no warning).
  QStringList InstantaneousReferenceLegends() const;

  const std::vector<std::unique_ptr<TReportExpression>>& ListOfExpressions() const { return list_; }

 private:
  std::vector<std::unique_ptr<TReportExpression>> list_;
};

// The program's collection.
TReportExpressionCollection& ReportExpressions();

// The text of VerifyReportExpressions' warning.
QString InstantaneousReferenceWarningText();
