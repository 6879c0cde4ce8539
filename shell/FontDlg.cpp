/*
 * Builds a font dialog by embedding Qt's own font chooser and adding a colour list and a button
 * row below it. The font is held by the chooser and the colour by the data of the current ColorBox
 * entry, so the getters read the widgets directly. Apply emits Applied and leaves the dialog open
 * for the receiver to read both.
 */
#include "shell/FontDlg.h"

#include <QComboBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/widgets/DialogButtonRow.h"
#include "shell/CommandEnabling.h"

namespace {

// With 16 standard colours at indexes 0 to 15, this is also the index of the "Custom" entry.
constexpr int kStandardColors = 16;

// The lowest byte is red and the third is blue: 0x00FF8000 gives red 0, green 128, blue 255.
QColor qColorOf(TColor c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

QIcon swatch(const QColor& color) {
  QPixmap pm(24, 12);
  pm.fill(color);
  QPainter p(&pm);
  p.setPen(Qt::black);
  // A one-pixel outline reaches one pixel past the given size, so 23 by 11 keeps it inside the 24
  // by 12 pixmap.
  p.drawRect(0, 0, pm.width() - 1, pm.height() - 1);
  return QIcon(pm);
}

}  // namespace

TFontDlg::TFontDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FontDialog"));
  setWindowTitle(QStringLiteral("Font"));
  auto* layout = new QVBoxLayout(this);
  // The platform's chooser without buttons of its own, as a part of this dialog.
  chooser_ = new QFontDialog(this);
  // A native font dialog could not be embedded as a child widget, so Qt's own is requested.
  chooser_->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
  chooser_->setWindowFlags(Qt::Widget);
  chooser_->setSizeGripEnabled(false);
  layout->addWidget(chooser_);
  // Changing the window flags hides a widget, so the chooser has to be shown explicitly.
  chooser_->setVisible(true);

  ColorBox = new QComboBox(this);
  ColorBox->setObjectName(QStringLiteral("ColorBox"));
  const auto& colors = AnnotationColors();
  for (int i = 0; i < kStandardColors && i < int(colors.size()); ++i) {
    const QColor c = qColorOf(colors[size_t(i)].Color);
    ColorBox->addItem(swatch(c), QString::fromLatin1(colors[size_t(i)].Name), c);
  }
  auto* effects = new QFormLayout;
  effects->addRow(QStringLiteral("&Color:"), ColorBox);
  layout->addLayout(effects);

  layout->addLayout(DialogButtonRow(this, {{QStringLiteral("OK"), TDialogButtonRole::Accept},
                                           {QStringLiteral("Cancel"), TDialogButtonRole::Reject},
                                           {QStringLiteral("&Apply"), TDialogButtonRole::Action, &ApplyButton,
                                            "ApplyButton", [this] { emit Applied(); }}}));
}

void TFontDlg::SetCurrentFont(const QFont& font) { chooser_->setCurrentFont(font); }

QFont TFontDlg::CurrentFont() const { return chooser_->currentFont(); }

void TFontDlg::SetCurrentColor(const QColor& color) {
  const QColor c = color.isValid() ? color : QColor(Qt::black);
  // The search includes an existing "Custom" entry, so setting the same custom colour again
  // selects it. Comparing rgb() ignores alpha.
  for (int i = 0; i < ColorBox->count(); ++i)
    if (ColorBox->itemData(i).value<QColor>().rgb() == c.rgb()) {
      ColorBox->setCurrentIndex(i);
      return;
    }
  // The previous custom colour is dropped before the new one is appended, so repeated calls do not
  // pile up entries.
  if (ColorBox->count() > kStandardColors) ColorBox->removeItem(kStandardColors);
  ColorBox->addItem(swatch(c), QStringLiteral("Custom"), c);
  ColorBox->setCurrentIndex(ColorBox->count() - 1);
}

QColor TFontDlg::CurrentColor() const { return ColorBox->currentData().value<QColor>(); }
