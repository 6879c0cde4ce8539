/*
 * Keeps the user's report columns, each with a label, a formula, a description, options and, once
 * compiled, a program. One binary layout, a count followed by the items, serves files, the
 * clipboard and the registry, and renamed quantities are translated on the way in and out.
 * Additions and removals go through AddExpressionToList and RemoveExpression, so the listener
 * hears of them. CompileExpressions builds the programs from the texts of that moment, so a
 * changed formula needs another run.
 */
#include "analysis/ReportExpression.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <array>

#include "analysis/ExpressionMessages.h"
#include "analysis/RPNExpression.h"
#include "analysis/ReportQuantities.h"
#include "appbase/ErrorMsgUtils.h"
#include "appbase/RegistryFallback.h"
#include "appbase/ServiceSlot.h"
#include "documents/ClipboardStream.h"
#include "model/Splits.h"
#include "platform/MessageSink.h"

namespace {

// (old, new) label pairs of the renamed built-in quantities, in the order
// the translation applies them.
constexpr std::array<std::pair<const char*, const char*>, 6> kRenamedQuantities = {{
    {"RT", "ET"},
    {"CRT", "CET"},
    {"PLRT", "PLET"},
    {"CPLRT", "CPLET"},
    {"MinRT", "MinET"},
    {"CMinRT", "CMinET"},
}};

// Every whole-word name (not next to an ASCII letter, digit or "_") becomes replacement.
void replaceWholeWord(QString& text, const QString& name, const QString& replacement) {
  // The lookarounds consume no characters, so both names in "RT+RT" match. "_" counts as part of a
  // word: "RT_v2" is no match for "RT", and the three-step swaps below rely on that.
  const QRegularExpression word(QStringLiteral("(?<![A-Za-z0-9_])") + QRegularExpression::escape(name) +
                                QStringLiteral("(?![A-Za-z0-9_])"));
  text.replace(word, replacement);
}

// Three 4-byte string lengths plus the options block: the size of an item whose strings are all
// empty, without the leading size field.
constexpr int kItemFixedBytes = 3 * 4 + int(sizeof(TReportExpressionOptions));
constexpr int kVerifyHelpContext = 14;

// Numbers are stored as they lie in memory, in the machine's own byte order; readU32 expects the
// same.
void writeU32(TStream& s, uint32_t v) { s.WriteBuffer(&v, 4); }
uint32_t readU32(TStream& s) {
  uint32_t v = 0;
  s.ReadBuffer(&v, 4);
  return v;
}

// A string of the item: its length must fit what is left of the item.
QByteArray readItemString(TStream& s, int64_t& left) {
  const uint32_t length = readU32(s);
  left -= 4;
  // Checked before the allocation, so a damaged length cannot ask for more than the item holds.
  // left is signed and may already be below zero: with 2 bytes left the length field takes it to
  // -2, and even a length of 0 is refused.
  if (int64_t(length) > left) throw EReadError("Report expression string beyond its item");
  QByteArray bytes(qsizetype(length), '\0');
  s.ReadBuffer(bytes.data(), length);
  left -= length;
  return bytes;
}

// The cast to 32 bits cannot cut the length, because SaveInStream has already refused an item
// whose total exceeds 32 bits.
void writeItemString(TStream& s, const QByteArray& bytes) {
  writeU32(s, uint32_t(bytes.size()));
  s.WriteBuffer(bytes.constData(), bytes.size());
}

// Line breaks become blanks first, so "a\r\n b" turns into three blanks and then one. Tabs stay,
// since the legend uses them as column separators; a single blank at either end stays too.
QString shrinkBlanks(QString text) {
  text.replace(u'\r', u' ').replace(u'\n', u' ');
  static const QRegularExpression blanks(QStringLiteral(" {2,}"));
  text.replace(blanks, QStringLiteral(" "));
  return text;
}

// A stream over a file read in place, so that a damaged length meets the
// file's end instead of an allocation of that size.
class ReportColumnFileStream : public TStream {
 public:
  explicit ReportColumnFileStream(QFile& file) : file_(file) {}
  int64_t Read(void* buffer, int64_t count) override {
    // A negative count reads nothing, and QFile's -1 for an error is returned as 0 bytes, like the
    // end of the file.
    const int64_t n = file_.read(static_cast<char*>(buffer), std::max<int64_t>(count, 0));
    return std::max<int64_t>(n, 0);
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? file_.pos() : file_.size();
    // Comparing with -base refuses a target before the start without first forming a sum that
    // could overflow. From the end of a 100-byte file, -100 is accepted and -101 throws.
    if (offset < -base) throw EReadError("Stream position before its start");
    file_.seek(base + offset);
    return file_.pos();
  }
  int64_t Size() const override { return file_.size(); }
  int64_t Position() const override { return file_.pos(); }

 private:
  // Not owned: the file must be open and must outlive the stream.
  QFile& file_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Old names

QString TranslateFormulaForWriting(const QString& formula) {
  QString text = formula;
  for (const auto& [o, n] : kRenamedQuantities) {
    const QString oldName = QString::fromLatin1(o), newName = QString::fromLatin1(n);
    // The old name has to move aside before the new one takes its place, or the two would merge.
    // "ET+RT+ET_v1" becomes "ET+RT_v2+ET_v1", then "RT+RT_v2+ET_v1", and finally "RT+RT_v2+ET".
    replaceWholeWord(text, oldName, oldName + QStringLiteral("_v2"));
    replaceWholeWord(text, newName, oldName);
    replaceWholeWord(text, newName + QStringLiteral("_v1"), newName);
  }
  return text;
}

QString TranslateFormulaForReading(const QString& formula) {
  QString text = formula;
  for (const auto& [o, n] : kRenamedQuantities) {
    const QString oldName = QString::fromLatin1(o), newName = QString::fromLatin1(n);
    // The inverse of the writing steps, again freeing the target name first: "RT+RT_v2+ET" becomes
    // "RT+RT_v2+ET_v1", then "ET+RT_v2+ET_v1", and finally "ET+RT+ET_v1".
    replaceWholeWord(text, newName, newName + QStringLiteral("_v1"));
    replaceWholeWord(text, oldName, newName);
    replaceWholeWord(text, oldName + QStringLiteral("_v2"), oldName);
  }
  return text;
}

// A label is compared as a whole, with regard to case, so "RT total" passes unchanged while "RT"
// is written as "RT_v2" and "ET_v1" as "ET".
QString TranslateLabelForWriting(const QString& label) {
  QString text = label;
  for (const auto& [o, n] : kRenamedQuantities) {
    const QString oldName = QString::fromLatin1(o), newName = QString::fromLatin1(n);
    if (text == oldName)
      text = oldName + QStringLiteral("_v2");
    else if (text == newName + QStringLiteral("_v1"))
      text = newName;
  }
  return text;
}

// "RT_v2" is read as "RT", and a stored "ET" as "ET_v1", which keeps the column apart from the
// built-in quantity now called ET.
QString TranslateLabelForReading(const QString& label) {
  QString text = label;
  for (const auto& [o, n] : kRenamedQuantities) {
    const QString oldName = QString::fromLatin1(o), newName = QString::fromLatin1(n);
    if (text == oldName + QStringLiteral("_v2"))
      text = oldName;
    else if (text == newName)
      text = newName + QStringLiteral("_v1");
  }
  return text;
}

// ---------------------------------------------------------------------------
// TReportExpression

TReportExpression::TReportExpression() {
  ColumnOptions.BasicEnabled = 1;
  ColumnOptions.ExplicitCumulativeEnabled = 1;
}

// Defined here, where TRPNExpression is a complete type, as deleting a compiled program requires.
TReportExpression::~TReportExpression() = default;

void TReportExpression::SaveInStream(TStream& Stream) const {
  const QByteArray label = TranslateLabelForWriting(Label()).toUtf8();
  const QByteArray formula = TranslateFormulaForWriting(Formula()).toUtf8();
  // Measured on the translated UTF-8 bytes, which can be longer than the texts in memory. The size
  // leaves out its own 4 bytes: label "A", formula "ET*2" and no description give kItemFixedBytes
  // + 5.
  const int64_t size = kItemFixedBytes + int64_t(label.size()) + formula.size() + Description.size();
  if (size > int64_t(UINT32_MAX)) throw EWriteError("Report expression too long");
  writeU32(Stream, uint32_t(size));
  writeItemString(Stream, label);
  writeItemString(Stream, formula);
  writeItemString(Stream, Description);
  Stream.WriteBuffer(&ColumnOptions, sizeof ColumnOptions);
}

// Everything is read into locals and checked first; the members change only at the end, so an
// exception leaves the object as it was.
void TReportExpression::ReadFromStream(TStream& Stream) {
  const uint32_t size = readU32(Stream);
  const int64_t start = Stream.Position();
  if (int64_t(size) > Stream.Remaining()) throw EReadError("Report expression item beyond the end of its stream");
  int64_t left = size;
  const QByteArray label = readItemString(Stream, left);
  const QByteArray formula = readItemString(Stream, left);
  const QByteArray description = readItemString(Stream, left);
  TReportExpressionOptions options;
  if (left < int64_t(sizeof options)) throw EReadError("Report expression options beyond their item");
  Stream.ReadBuffer(&options, sizeof options);
  // The options arrive as raw bytes, so values beyond the last known enumerator are refused before
  // they are stored.
  if (options.AccumulationType > ATAccumulateExplicitly || options.AverageCalculationType > ACExpressionOfAverages ||
      options.ExpressionDomainType > edPointToPoint)
    throw EReadError("Report expression with an unknown option value");
  // Skips whatever follows the options within the item, so the next item is found by the stored
  // size even when this one is longer than expected.
  Stream.SetPosition(start + size);
  ShortLabel = TranslateLabelForReading(QString::fromUtf8(label)).toUtf8();
  Text = TranslateFormulaForReading(QString::fromUtf8(formula)).toUtf8();
  Description = description;
  ColumnOptions = options;
}

QString TReportExpression::GetFormula(bool StripComments) const {
  QString formula = Formula();
  if (formula.contains(QStringLiteral("//"))) {
    // "\r\n" comes first in the pattern so that it counts as one break, not two.
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = formula.split(lineEnd);
    for (QString& line : lines) {
      const int comment = int(line.indexOf(QStringLiteral("//")));
      if (comment < 0) continue;
      if (StripComments)
        line.truncate(comment);
      else
        line += QStringLiteral("\\\\");
    }
    formula = lines.join(QStringLiteral("\r\n"));
  }
  return shrinkBlanks(formula);
}

QString TReportExpression::LegendDescription(bool NoTabs, bool ExplicitAccumulation, bool StripComments,
                                             bool IncludeDomainDesc) const {
  // The cumulative form needs both the request and a column that accumulates explicitly. Label
  // "Cost", description "Fuel" and formula "ET*2" then give "CCost", a tab and ": Cumulative Fuel
  // (= Cumulative ET*2)"; otherwise the prefixes drop out.
  const bool e = ExplicitAccumulation && IsExplicit();
  const QString cumulative = e ? QStringLiteral("Cumulative ") : QString();
  QString text = QStringLiteral("\t") + (e ? QStringLiteral("C") : QString()) + Label() + QStringLiteral("\t: ") +
                 cumulative + QString::fromUtf8(Description) + QStringLiteral(" (= ") + cumulative +
                 GetFormula(StripComments);
  if (IsPointToPoint() && (IncludeDomainDesc || e))
    text += QStringLiteral(", summed point-to-point from the previous Node");
  text += u')';
  if (NoTabs) text.replace(u'\t', u' ');
  return shrinkBlanks(text);
}

// ---------------------------------------------------------------------------
// The collection

namespace {
// Initialized at compile time, so the slot is ready before any dynamic initializer runs, including
// the registration below.
constinit TServiceSlot<IReportColumnListener> columnListener;
}  // namespace

IReportColumnListener& ReportColumnListener() { return columnListener.Get(); }
void SetReportColumnListener(IReportColumnListener* listener) { columnListener.Set(listener); }
bool ReportColumnListenerInstalled() { return columnListener.Installed(); }
namespace {
// The variable exists for its initializer, which registers the slot at program start.
[[maybe_unused]] const bool kReportColumnListenerListed =
    columnListener.Register("IReportColumnListener", {"ExpressionAdded", "ExpressionRemoved"});
}

TReportExpressionCollection& ReportExpressions() {
  static TReportExpressionCollection collection;
  return collection;
}

// Empties the list directly instead of through Clear, so the listener is not called while the
// static collection is destroyed at program end.
TReportExpressionCollection::~TReportExpressionCollection() { list_.clear(); }

// Takes ownership; null is ignored. The listener is called after the insertion, so it finds the
// column already in the list.
void TReportExpressionCollection::AddExpressionToList(std::unique_ptr<TReportExpression> ReportExpr) {
  if (!ReportExpr) return;
  list_.push_back(std::move(ReportExpr));
  ReportColumnListener().ExpressionAdded(*list_.back());
}

void TReportExpressionCollection::RemoveExpression(TReportExpression* ReportExpr) {
  const int index = IndexOf(ReportExpr);
  if (index < 0) return;
  // Told before the erase, while the object still exists. The erase deletes it, so the caller's
  // pointer is invalid afterwards.
  ReportColumnListener().ExpressionRemoved(*ReportExpr);
  list_.erase(list_.begin() + index);
}

void TReportExpressionCollection::Clear() {
  while (!list_.empty()) RemoveExpression(list_.back().get());
}

// Compares addresses, not contents. Returns -1 for a column that is not in the list, which the
// callers take as nothing to do.
int TReportExpressionCollection::IndexOf(const TReportExpression* ReportExpr) const {
  for (size_t i = 0; i < list_.size(); ++i)
    if (list_[i].get() == ReportExpr) return int(i);
  return -1;
}

void TReportExpressionCollection::MoveReportExpression(TReportExpression* ReportExpr, int Step) {
  const int index = IndexOf(ReportExpr);
  if (index < 0) return;
  // Added in 64 bits so that a large Step cannot overflow. A target outside the list leaves the
  // order alone; it is not clamped to the ends.
  const int64_t target = int64_t(index) + Step;
  if (target < 0 || target >= int64_t(list_.size())) return;
  auto moved = std::move(list_[size_t(index)]);
  list_.erase(list_.begin() + index);
  // The target needs no correction for the gap left by the erase: moving A by 1 in A, B, C leaves
  // B, C, and inserting at 1 gives B, A, C.
  list_.insert(list_.begin() + target, std::move(moved));
}

// With the flag set, an explicitly cumulative column counts twice, for its basic and its
// cumulative form: three columns, one of them explicit, give 4.
int TReportExpressionCollection::GetReportExpressionCount(bool CountExplicitlyCumulativeCols) const {
  int count = int(list_.size());
  if (CountExplicitlyCumulativeCols)
    for (const auto& e : list_)
      if (e->IsExplicit()) ++count;
  return count;
}

// Index counts stored columns, without the extra cumulative ones, so the larger count of
// GetReportExpressionCount(true) is no bound for it.
TReportExpression* TReportExpressionCollection::GetReportExpression(int Index) const {
  return Index >= 0 && Index < int(list_.size()) ? list_[size_t(Index)].get() : nullptr;
}

void TReportExpressionCollection::SaveListInStream(TStream& Stream, const std::vector<TReportExpression*>& List) {
  writeU32(Stream, uint32_t(List.size()));
  for (const TReportExpression* e : List) e->SaveInStream(Stream);
}

void TReportExpressionCollection::SaveInStream(TStream& Stream) const {
  std::vector<TReportExpression*> all;
  for (const auto& e : list_) all.push_back(e.get());
  SaveListInStream(Stream, all);
}

// If an item is damaged, the exception leaves the items before it in the list; with ReplaceAll the
// former columns are gone by then.
void TReportExpressionCollection::ReadFromStream(TStream& Stream, bool ReplaceAll) {
  const uint32_t count = readU32(Stream);
  // Refused before anything changes: the collection never grows past its bound.
  const int64_t kept = ReplaceAll ? 0 : int64_t(list_.size());
  if (kept + count > kMaxReportExpressions)
    throw EReadError(
        QStringLiteral("%1 report columns are refused: at most %2 user columns can be kept (%3 are there).")
            .arg(count)
            .arg(kMaxReportExpressions)
            .arg(kept)
            .toUtf8()
            .constData());
  if (ReplaceAll) Clear();
  // Each item takes at least its fixed bytes, so a damaged count meets the
  // stream's end after a bounded number of items.
  for (uint32_t i = 0; i < count; ++i) {
    auto expr = std::make_unique<TReportExpression>();
    expr->ReadFromStream(Stream);
    // Added only once fully read, so the listener does not see a half-filled column.
    AddExpressionToList(std::move(expr));
  }
}

void TReportExpressionCollection::MergeFromFile(const QString& FileName) {
  QFile file(FileName);
  if (!file.open(QIODevice::ReadOnly))
    throw std::runtime_error(
        QStringLiteral("Cannot open file \"%1\": %2").arg(FileName, file.errorString()).toStdString());
  ReportColumnFileStream stream(file);
  ReadFromStream(stream, false);
}

void TReportExpressionCollection::CopyToClipboard(const std::vector<TReportExpression*>& ReportExpressionList) {
  if (ReportExpressionList.empty()) return;
  TClipboardStream stream;
  SaveListInStream(stream, ReportExpressionList);
  stream.WriteToClipboard(kClipboardFormatReportExpression);
}

// Returns false when the clipboard holds no such data; damaged data throws instead. Pasted columns
// are appended.
bool TReportExpressionCollection::PasteFromClipboard() {
  TClipboardStream stream;
  if (!stream.ReadFromClipboard(kClipboardFormatReportExpression) || stream.Size() == 0) return false;
  ReadFromStream(stream, false);
  return true;
}

// A missing key or value is no error and leaves the collection as it is; stored data replaces it
// entirely.
void TReportExpressionCollection::LoadReportExpressions() {
  TRegistry reg;
  if (!OpenRegistryKeyReadOnlyWithData(reg, QString(), kUserDefinedColumnsValue)) return;
  TClipboardStream stream;
  if (!stream.ReadFromRegistry(reg, kUserDefinedColumnsValue)) return;
  ReadFromStream(stream, true);
}

bool TReportExpressionCollection::SaveReportExpressions() const {
  TRegistry reg;
  if (!reg.OpenKey(kProgramKey, true)) return false;
  TClipboardStream stream;
  SaveInStream(stream);
  return stream.WriteToRegistry(reg, kUserDefinedColumnsValue);
}

// Stops at the first error: that column is left without a program, the ones before it have new
// programs, and those after it keep what they had.
void TReportExpressionCollection::CompileExpressions() {
  const QStringList nodeNames = ReportNodeVariableNames();
  const QStringList pointNames = ReportPointVariableNames();
  // The windows of the running functions of all columns share one bound.
  size_t used = 0;
  for (const auto& e : list_) {
    // A new text needs a new program.
    e->CompiledExpression = std::make_unique<TRPNExpression>();
    // Each column gets what the earlier ones left: after 40 MB in use, 24 of the 64 MB remain. The
    // test keeps the unsigned subtraction from wrapping around.
    e->CompiledExpression->RunningStateLimit = used < kMaxRunningStateBytes ? kMaxRunningStateBytes - used : 0;
    try {
      e->CompiledExpression->Compile(e->Formula(), e->IsPointToPoint() ? &pointNames : &nodeNames);
    } catch (const EExpressionException& x) {
      e->CompiledExpression.reset();
      // Only the memory error is reworded, to name the column and the shared limit, since the
      // column may fail merely because of the windows before it.
      if (x.message() != ExprMsg::RunningWindowsTooLarge()) throw;
      throw EExpressionException(ExprMsg::ReportWindowsTooLarge().arg(e->Label()).arg(kMaxRunningStateBytes >> 20),
                                 x.ProblematicExpression, x.ProblemPosition, 0);
    } catch (...) {
      e->CompiledExpression.reset();
      throw;
    }
    used += e->CompiledExpression->RunningStateBytes();
  }
}

void TReportExpressionCollection::FreeCompiledExpressions() {
  for (const auto& e : list_) e->CompiledExpression.reset();
}

QString InstantaneousReferenceWarningText() {
  return QStringLiteral(
             "The following user-defined columns are checked to appear in the TT&D report but have values declared "
             "for use \"as an Instantaneous Reference Only\"") +
         QStringLiteral(
             "\r\nThis is usually misleading, as these TT&D report columns will show values corresponding to the "
             "instant of the node crossing, not accumulated or averaged along the entire link.") +
         QStringLiteral(
             "\r\nUnless you have a good reason for including these user-defined columns in the TT&D report (e.g., "
             "for diagnosing problems with a referencing formula), you should uncheck these columns.");
}

QStringList TReportExpressionCollection::InstantaneousReferenceLegends() const {
  QStringList lines;
  for (const auto& e : list_) {
    // The disposition is a set of bits, so one is tested. A column can yield two lines, one for
    // its basic and one for its cumulative form.
    if (!(e->ColumnOptions.GPSPointToPointDisposition & kDispositionInstantaneousOnly)) continue;
    if (e->ColumnOptions.BasicEnabled) lines << e->LegendDescription(false, false, true, true);
    if (e->ColumnOptions.ExplicitCumulativeEnabled && e->IsExplicit())
      lines << e->LegendDescription(false, true, true, true);
  }
  return lines;
}

void TReportExpressionCollection::VerifyReportExpressions() const {
  const QStringList lines = InstantaneousReferenceLegends();
  if (lines.isEmpty()) return;
  const QString text = InstantaneousReferenceWarningText();
  // ShowModal returning true means the warning was shown; otherwise the text and each legend go to
  // the error store as separate warnings.
  if (ScrollableWarning().ShowModal(text, lines, kVerifyHelpContext)) return;
  // No main window to own the box: the warning goes to the error store.
  SetGlobalErrorMsg(text, QString(), kUnspecificErrorCode, kVerifyHelpContext, mtWarning);
  for (const QString& line : lines)
    SetGlobalErrorMsg(line, QString(), kUnspecificErrorCode, kVerifyHelpContext, mtWarning);
}
