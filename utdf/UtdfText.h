#pragma once
// UTDF files are text in the Windows-1252 code page (the 8-bit code page the
// other traffic programs write); a combined file may start with a byte-order
// mark naming UTF-8 or UTF-16 instead.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <algorithm>
#include <vector>

// The largest UTDF file read; a larger one is refused as damaged.
inline constexpr qint64 kMaxUtdfFileSize = 64 * 1024 * 1024;

QString DecodeWindows1252(const QByteArray& Bytes);
// Characters outside the code page become "?".
QByteArray EncodeWindows1252(const QString& Text);

// The text of a file's bytes: by its byte-order mark, else Windows-1252.
QString DecodeUtdfText(const QByteArray& Bytes);
// Lines ended by CR LF, LF or CR; a last line without an end is a line too.
QStringList SplitUtdfLines(const QString& Text);

// Reads a UTDF text file's lines. False, with Error filled, when the file
// cannot be opened or is larger than kMaxUtdfFileSize.
bool ReadUtdfTextFile(const QString& FileName, QStringList& Lines, QString& Error);
// Writes the lines, each ended by CR LF, in Windows-1252, in place of the old
// file only when all were written. False, with the system's reason in *Why
// (when given), otherwise; the old file is then kept.
bool WriteUtdfTextFile(const QString& FileName, const QStringList& Lines, QString* Why = nullptr);

// Lines kept end to end in one text with where each ends, so that a writer
// of some hundred thousand lines allocates a few times instead of once a
// line. No separator is searched for: a line may hold any character.
class TUtdfLineBuffer {
 public:
  qsizetype Count() const { return qsizetype(ends_.size()); }
  bool IsEmpty() const { return ends_.empty(); }
  QStringView Line(qsizetype Index) const {
    const qsizetype start = Index == 0 ? 0 : ends_[size_t(Index - 1)];
    return QStringView(text_).mid(start, ends_[size_t(Index)] - start);
  }
  // The text; what was appended to it since the last EndLine is the open line.
  QString& Text() { return text_; }
  void EndLine() { ends_.push_back(text_.size()); }
  void Append(QStringView Line) {
    text_.append(Line);
    EndLine();
  }
  void Clear() {
    text_.truncate(0);
    ends_.clear();
  }
  // Room for that much more: a large buffer grown step by step is copied
  // and its pages touched again at each step.
  void Reserve(qsizetype Chars, qsizetype Lines) {
    text_.reserve(text_.size() + Chars);
    ends_.reserve(ends_.size() + size_t(std::max<qsizetype>(Lines, 0)));
  }
  // The lines from From on.
  QStringList ToStringList(qsizetype From = 0) const;
  // Each line in Windows-1252 ended by CR LF: the bytes WriteUtdfTextFile writes.
  QByteArray ToWindows1252() const;

 private:
  QString text_;
  std::vector<qsizetype> ends_;
};
