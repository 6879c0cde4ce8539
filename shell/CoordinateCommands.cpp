/*
 * Joins the document's coordinate lines into one clipboard text; each line, the last included,
 * ends in a carriage return and line feed.
 */
#include "shell/CoordinateCommands.h"

#include <QClipboard>
#include <QGuiApplication>

#include "model/DocumentContext.h"
#include "triplog/CoordinateFiles.h"

void CopyGeographicCoordinates(FileTypeIndex Kind) {
  const QStringList lines = SaveCoordinatesInStringList(Kind, Doc().DocumentFileName);
  QString text;
  for (const QString& line : lines) text += line + QStringLiteral("\r\n");
  QGuiApplication::clipboard()->setText(text);
}
