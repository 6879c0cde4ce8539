#pragma once
// The rich text of annotations is stored as RTF, so that files stay readable
// by the programs that wrote them. Qt reads and writes no RTF: these two
// routines convert between the subset annotations use and QTextDocument.
//
// Read: font and colour tables, \b \i \ul \strike \fs \f \cf \highlight
// (and \cb), \plain, paragraphs (\par, \pard) with \ql \qc \qr \qj, \line,
// \tab, \'hh in the code page of \ansicpg (1252 and Latin-1), \uN with its
// \uc replacement count. Other control words are ignored and other
// destinations ({\* ...}, \stylesheet, \info, \pict, ...) skipped.
// Write: the same subset; every paragraph ends with \par, characters outside
// code page 1252 as \uN.
#include <QByteArray>

class QTextDocument;

// Replaces the document's content by the text of rtf; bytes that are no RTF
// are read as plain text.
void ReadRtfIntoDocument(const QByteArray& rtf, QTextDocument& document);
QByteArray WriteDocumentAsRtf(const QTextDocument& document);
