#pragma once
// How a report's layout draws its pictures: drawings (TReportDrawing) as the
// painting they hold, on whatever device the page goes to; other pictures
// as their image.
#include <QHash>
#include <QObject>
#include <QTextObjectInterface>

#include "diagram/ReportDocument.h"

class TReportPictureHandler : public QObject, public QTextObjectInterface {
  Q_OBJECT
  Q_INTERFACES(QTextObjectInterface)
 public:
  explicit TReportPictureHandler(QObject* parent);
  // By the image's resource name ("report:N").
  QHash<QString, TReportDrawing> Drawings;

  QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override;
  void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                  const QTextFormat& format) override;
};
