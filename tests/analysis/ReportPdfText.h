#pragma once
// A printed report read back: the text of a PDF (pdftotext, laid out) and
// the check that every column of every table of the printed document is on
// paper.
#include <gtest/gtest.h>

#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <optional>

// The PDF's text with its layout; nullopt without pdftotext.
inline std::optional<QString> reportPdfText(const QString& pdf) {
  const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
  if (pdftotext.isEmpty()) return std::nullopt;
  QProcess reader;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
  env.remove(QStringLiteral("GTEST_SHARD_INDEX"));
  reader.setProcessEnvironment(env);
  reader.start(pdftotext, {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
  if (!reader.waitForFinished(60000)) return QString();
  // Ligatures (the "ff" of "Difference") read back as the letters they join.
  return QString::fromUtf8(reader.readAllStandardOutput()).normalized(QString::NormalizationForm_KC);
}

inline QString reportCellText(QTextTable* t, int row, int column) {
  const QTextTableCell cell = t->cellAt(row, column);
  QTextCursor c(cell.firstCursorPosition());
  c.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
  return c.selectedText().simplified();
}

// Every header of every table is in the text, and each row's label stands on
// a line that ends with the row's value in the last column. Returns the
// number of tables checked.
inline int expectEveryColumnOnPaper(const QTextDocument& shown, const QString& text) {
  const QStringList lines = text.split(u'\n');
  int tables = 0;
  for (QTextFrame* f : shown.rootFrame()->childFrames()) {
    auto* t = qobject_cast<QTextTable*>(f);
    if (!t || t->columns() < 3) continue;
    ++tables;
    for (int c = 0; c < t->columns(); ++c) {
      const QString header = reportCellText(t, 0, c);
      if (!header.isEmpty()) {
        EXPECT_TRUE(text.contains(header)) << "header " << header.toStdString();
      }
    }
    for (int r = 1; r < t->rows(); ++r) {
      if (t->cellAt(r, 0).columnSpan() != 1) continue;
      const QString label = reportCellText(t, r, 0);
      const QString last = reportCellText(t, r, t->columns() - 1);
      if (label.isEmpty() || last.isEmpty()) continue;
      bool found = false;
      for (const QString& line : lines) {
        const QString l = line.simplified();
        if (l.startsWith(label) && l.endsWith(last)) found = true;
      }
      EXPECT_TRUE(found) << "row \"" << label.toStdString() << "\" ending with \"" << last.toStdString() << "\"";
    }
  }
  // The words of the text outside the tables (titles, the legend) too, each
  // as often as shown: a line cut at the paper's edge loses words that other
  // lines repeat.
  const QString flat = text.simplified();
  QHash<QString, qsizetype> shownWords;
  for (const QString& word : shown.toPlainText().simplified().split(u' ', Qt::SkipEmptyParts)) ++shownWords[word];
  for (auto w = shownWords.cbegin(); w != shownWords.cend(); ++w)
    EXPECT_GE(flat.count(w.key()), w.value()) << "word " << w.key().toStdString();
  return tables;
}
