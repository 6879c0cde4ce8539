#pragma once
// Printing a report document with every column on paper. The page is laid
// out wider than the paper and scaled down to it, as far as the print stays
// readable; a table still wider than that is continued below itself in
// bands of columns, each band repeating the row labels (the first column).
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>

#include "platform/AtomicFile.h"

class QPagedPaintDevice;
class QPrinter;
class QTextDocument;
class ReportPrintProgress;

// The smallest scale of the print: 0.6 of the size on screen.
inline constexpr double kMinReportPrintScale = 0.6;

// A copy of Document laid out on pages of the paper's shape (PaperInches, the
// printable area) with its wide tables split into bands.
std::unique_ptr<QTextDocument> ReportDocumentForPaper(const QTextDocument& Document, QSizeF PaperInches);
// Prints Document on the printer's pages (or its PDF).
void PrintReportDocument(const QTextDocument& Document, QPagedPaintDevice& Printer);

// Paints the pages onto the printer or, when the print goes to a file, into a
// PDF of the printer's page layout that replaces the old file only once
// whole. False, with the message (the file and the system's reason) in
// *Error, when the file could not be written; false with no message, and no
// file, when Progress was cancelled while the pages were painted.
bool PrintOrWriteFile(QPrinter& Printer, const std::function<void(QPagedPaintDevice&)>& Paint, QString* Error,
                      const ReportPrintProgress* Progress = nullptr);
