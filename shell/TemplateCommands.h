#pragma once
// The template commands: copying the focus diagram's template to the
// clipboard, applying a template file to one or to every diagram, saving a
// diagram's template as a file, and pasting a copied template. Each apply is
// one undo step.
#include <QByteArray>
#include <QString>

class TDiagramRoute;

inline const QString kApplyTemplateDialogTitle = QStringLiteral("Apply Diagram Template");
inline const QString kSaveTemplateDialogTitle = QStringLiteral("Save Diagram Template");
inline const QString kTemplateFilter = QStringLiteral("Template files (*.Tpl)");

// Puts route's template on the clipboard; without a diagram says so.
void CopyTemplateToClipboard(TDiagramRoute* route);
// Applies a template (file or clipboard bytes) to route, or to every diagram
// when route is nullptr, as one undo step. False when nothing was applied.
bool ApplyTemplate(const QByteArray& bytes, TDiagramRoute* route);
// Asks for a template file and applies it; nothing without diagrams.
void LoadApplyTemplate(TDiagramRoute* route);
// Asks for a file name and writes route's template into it; nothing without
// diagrams.
void ExtractSaveTemplate(TDiagramRoute* route);

// The clipboard's template paste: the template at the start of stream
// applied as ApplyTemplate does.
class TStream;
void PasteTemplateStream(TStream& stream, TDiagramRoute* route);
