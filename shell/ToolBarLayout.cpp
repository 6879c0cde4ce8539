/*
 * Keeps the order of the tool bar's items in the registry and lets the user edit it. A layout is a
 * list of names; it passes through one cleaning routine when it is read from the registry, when it
 * is stored and when the dialog hands it out. The dialog edits a checkable list and writes nothing
 * itself, so its caller takes the result from Layout and stores it.
 */
#include "shell/ToolBarLayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

#include "platform/Registry.h"
#include "platform/widgets/DialogButtonRow.h"
#include "shell/ApplicationDataModule.h"
#include "shell/CommandTable.h"

// StoredToolBarLayout returns this list without cleaning it, so a name put here should also be one
// that ToolBarItemsOffered gives, and separators should not be doubled.
QStringList DefaultToolBarLayout() {
  return {QStringLiteral("FileNew"),
          QStringLiteral("FileOpen"),
          QStringLiteral("FileSave"),
          kToolBarSeparator,
          kToolBarTimingPlan,
          kToolBarSeparator,
          QStringLiteral("ViewNetworkParameters"),
          QStringLiteral("ViewDiagramParameters"),
          QStringLiteral("ViewIntersectionParameters"),
          kToolBarSeparator,
          QStringLiteral("EditToggleDgmType"),
          QStringLiteral("EditPreviousPageAction"),
          QStringLiteral("EditNextPageAction"),
          kToolBarSeparator,
          QStringLiteral("ViewOutline"),
          QStringLiteral("ViewNetwork"),
          QStringLiteral("ViewPlots"),
          QStringLiteral("ViewReport"),
          QStringLiteral("ViewGPS"),
          QStringLiteral("ViewOptions"),
          kToolBarSeparator,
          QStringLiteral("ToggleGPSConnection"),
          QStringLiteral("StartLoggingAction"),
          QStringLiteral("ToggleSpeechRecognition"),
          kToolBarSeparator,
          QStringLiteral("FilePrint"),
          kToolBarSeparator,
          QStringLiteral("WindowRefresh"),
          kToolBarSeparator,
          QStringLiteral("HelpContents"),
          QStringLiteral("LessonaryAction"),
          kToolBarSeparator,
          kToolBarZoom};
}

// The two choosers are not rows of the command table and are added by hand; commands with a
// negative ToolBarGroup cannot be placed.
QStringList ToolBarItemsOffered() {
  QStringList items{kToolBarTimingPlan, kToolBarZoom};
  for (const TCommandRow& row : CommandTable())
    if (row.ToolBarGroup >= 0) items << row.Name;
  return items;
}

namespace {

QString desktopKey() { return kProgramKey + QLatin1Char('\\') + kDesktopSubKey; }

// Unknown and repeated names go; separators are kept but never doubled or at
// either end.
QStringList cleaned(const QStringList& names) {
  // With FileNew on offer, "|,FileNew,|,|,FileNew,Bogus,|" becomes "FileNew": the leading
  // separator finds an empty list, the doubled one and the last one follow a separator already
  // there, the second FileNew has been seen, Bogus is not offered, and the separator left at the
  // end is removed.
  const QStringList offered = ToolBarItemsOffered();
  QStringList out;
  QSet<QString> seen;
  for (const QString& raw : names) {
    const QString name = raw.trimmed();
    if (name == kToolBarSeparator) {
      if (!out.isEmpty() && out.last() != kToolBarSeparator) out << name;
    } else if (offered.contains(name) && !seen.contains(name)) {
      seen.insert(name);
      out << name;
    }
  }
  while (!out.isEmpty() && out.last() == kToolBarSeparator) out.removeLast();
  return out;
}

}  // namespace

QStringList StoredToolBarLayout() {
  TRegistry reg;
  // A missing key and a missing value both count as nothing stored.
  if (!reg.OpenKeyReadOnly(desktopKey()) || !reg.ValueExists(kToolBarValue)) return DefaultToolBarLayout();
  const QString text = reg.ReadString(kToolBarValue);
  // A layout that hides everything is still a layout the user chose.
  if (text.isEmpty()) return {};
  const QStringList layout = cleaned(text.split(QLatin1Char(',')));
  // Text in which no usable name is left, such as ",,", gives the designed bar, unlike the empty
  // text above, which gives an empty bar.
  return layout.isEmpty() ? DefaultToolBarLayout() : layout;
}

// An empty layout is written as an empty string, which StoredToolBarLayout reads back as an empty
// bar and not as a missing one.
void StoreToolBarLayout(const QStringList& layout) {
  TRegistry reg;
  if (reg.OpenKey(desktopKey(), true)) reg.WriteString(kToolBarValue, cleaned(layout).join(QLatin1Char(',')));
}

// A name without a caption or a command comes back unchanged, so the list still has something to
// show.
QString ToolBarItemCaption(const QString& item) {
  if (item == kToolBarSeparator) return QStringLiteral("---- Separator ----");
  if (item == kToolBarTimingPlan) return QStringLiteral("Choose Timing Plan");
  if (item == kToolBarZoom) return QStringLiteral("Zoom");
  for (const TCommandRow& row : CommandTable())
    if (row.Name == item) return HintToolTip(row);
  return item;
}

TToolBarCustomizeDlg::TToolBarCustomizeDlg(QWidget* parent, const QStringList& layout) : QDialog(parent) {
  setObjectName(QStringLiteral("ToolBarCustomizeDlg"));
  setWindowTitle(QStringLiteral("Customize Tool Bar"));
  setProperty("HelpContext", kToolBarCustomizeHelpContext);
  auto* top = new QVBoxLayout(this);
  auto* label = new QLabel(QStringLiteral("Checked buttons are shown on the tool bar, in this order:"), this);
  top->addWidget(label);
  auto* middle = new QHBoxLayout;
  Items = new QListWidget(this);
  Items->setObjectName(QStringLiteral("Items"));
  middle->addWidget(Items, 1);
  auto* side = new QVBoxLayout;
  UpBtn = new QPushButton(QStringLiteral("Move &Up"), this);
  DownBtn = new QPushButton(QStringLiteral("Move &Down"), this);
  ResetBtn = new QPushButton(QStringLiteral("&Reset"), this);
  side->addWidget(UpBtn);
  side->addWidget(DownBtn);
  side->addWidget(ResetBtn);
  side->addStretch();
  middle->addLayout(side);
  top->addLayout(middle);
  using R = TDialogButtonRole;
  top->addLayout(DialogButtonRow(this, {{QStringLiteral("OK"), R::Accept}, {QStringLiteral("Cancel"), R::Reject},
                                        {QStringLiteral("&Help"), R::Help}},
                                 kToolBarCustomizeHelpContext));
  connect(UpBtn, &QPushButton::clicked, this, [this] { move(-1); });
  connect(DownBtn, &QPushButton::clicked, this, [this] { move(1); });
  // Only the list is refilled; the stored layout is untouched until the caller stores a new one,
  // so Cancel still undoes a reset.
  connect(ResetBtn, &QPushButton::clicked, this, [this] { fill(DefaultToolBarLayout()); });
  fill(layout);
}

// The shown items come first in their order, then the offered ones that are not shown, unchecked.
void TToolBarCustomizeDlg::fill(const QStringList& layout) {
  Items->clear();
  auto add = [this](const QString& name, bool shown) {
    auto* item = new QListWidgetItem(ToolBarItemCaption(name), Items);
    // The name travels with the item because Layout cannot get it back from the caption.
    item->setData(Qt::UserRole, name);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(shown ? Qt::Checked : Qt::Unchecked);
  };
  for (const QString& name : layout) add(name, true);
  for (const QString& name : ToolBarItemsOffered())
    if (!layout.contains(name)) add(name, false);
  // A spare separator to place where the user wants one.
  add(kToolBarSeparator, false);
  // The spare separator guarantees at least one row, so the move buttons have a current row from
  // the start.
  Items->setCurrentRow(0);
}

// Moves past either end are ignored: row 0 with step -1 gives -1 and returns.
void TToolBarCustomizeDlg::move(int step) {
  const int row = Items->currentRow();
  const int to = row + step;
  if (row < 0 || to < 0 || to >= Items->count()) return;
  // takeItem passes the item to the caller without deleting it, and insertItem gives it back to
  // the list, so its name and check mark survive.
  QListWidgetItem* item = Items->takeItem(row);
  Items->insertItem(to, item);
  // The current row follows the item, so repeated clicks carry the same item on.
  Items->setCurrentRow(to);
}

// Cleaning here drops misplaced separators, for example a checked spare one left at the bottom.
QStringList TToolBarCustomizeDlg::Layout() const {
  QStringList layout;
  for (int i = 0; i < Items->count(); ++i)
    if (Items->item(i)->checkState() == Qt::Checked) layout << Items->item(i)->data(Qt::UserRole).toString();
  return cleaned(layout);
}
