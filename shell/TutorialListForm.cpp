/*
 * Builds a modal dialog that lets the user pick a tutorial script from a folder tree and hands
 * back its file name. ChooseTutorial drives it: it waits for the scan, constructs the form from
 * the scanned list, runs it and, on acceptance, asks GetSelectedFile for the result. Tree items
 * hold only an index into that list, and the description and file are reached through it. The form
 * keeps a reference to the list, which must therefore outlive it. The last choice is kept in the
 * TutorialScripts singleton and preselected the next time.
 */
#include "shell/TutorialListForm.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Script items carry their description's index; folders -1.
constexpr int kIndexRole = Qt::UserRole;
// Longest wait in milliseconds; when it runs out the dialog opens with an empty tree.
constexpr int kTutorialListWaitMs = 15000;

// Looks through one level only: the children of parent, or the top-level items when parent is
// null. The first item with exactly this text wins; null means there is none.
QTreeWidgetItem* childNamed(QTreeWidgetItem* parent, QTreeWidget* tree, const QString& text) {
  const int n = parent ? parent->childCount() : tree->topLevelItemCount();
  for (int i = 0; i < n; ++i) {
    QTreeWidgetItem* c = parent ? parent->child(i) : tree->topLevelItem(i);
    if (c->text(0) == text) return c;
  }
  return nullptr;
}

}  // namespace

TTutorialListForm::TTutorialListForm(const TutorialScriptList& list, QWidget* owner) : QDialog(owner), list_(list) {
  setObjectName(QStringLiteral("TutorialListForm"));
  setWindowTitle(QStringLiteral("Choose a Tutorial"));
  auto* layout = new QVBoxLayout(this);
  auto* splitter = new QSplitter(Qt::Vertical, this);
  TutorialFileView = new QTreeWidget(splitter);
  TutorialFileView->setObjectName(QStringLiteral("TutorialFileView"));
  TutorialFileView->setHeaderHidden(true);
  TutorialFileView->setSelectionBehavior(QAbstractItemView::SelectRows);
  TutorialFileView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DescriptionMemo = new QPlainTextEdit(splitter);
  DescriptionMemo->setObjectName(QStringLiteral("DescriptionMemo"));
  DescriptionMemo->setReadOnly(true);
  layout->addWidget(splitter, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  OKBtn = new QPushButton(QStringLiteral("Run Tutorial"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  layout->addLayout(buttons);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

  const QIcon folderOpen = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon folderClosed = style()->standardIcon(QStyle::SP_DirClosedIcon);
  const QIcon script = style()->standardIcon(QStyle::SP_FileIcon);
  const QDir folder(list.Folder);
  for (int index = 0; index < int(list.Scripts.size()); ++index) {
    // The path below the scripts' folder becomes the branch: basics/First.html gives the parts
    // basics and First.html, so a folder item basics with a script item First inside it.
    const QStringList parts = folder.relativeFilePath(list.Scripts[size_t(index)].FileName).split(QLatin1Char('/'));
    QTreeWidgetItem* current = nullptr;
    for (int p = 0; p < parts.size(); ++p) {
      const bool last = p == parts.size() - 1;
      const QString text = last ? QFileInfo(parts[p]).completeBaseName() : parts[p];
      // The first part among the top-level items only, later ones among the
      // current item's children: equal folder names elsewhere are no match.
      QTreeWidgetItem* found = childNamed(current, TutorialFileView, text);
      // A match must also be of the right kind, so a script First.html beside a folder First gets
      // an item of its own.
      if (found && last != (found->data(0, kIndexRole).toInt() >= 0)) found = nullptr;
      if (!found) {
        found = current ? new QTreeWidgetItem(current) : new QTreeWidgetItem(TutorialFileView);
        found->setText(0, text);
        // Folders store -1 explicitly, because unset data would read as 0 through toInt, which is
        // a valid script index.
        found->setData(0, kIndexRole, last ? index : -1);
        found->setIcon(0, last ? script : folderClosed);
      }
      current = found;
    }
  }
  // Connected before the initial selection below, so that folders opened by scrollToItem also get
  // the open icon.
  connect(TutorialFileView, &QTreeWidget::itemExpanded, this,
          [folderOpen](QTreeWidgetItem* item) { item->setIcon(0, folderOpen); });
  connect(TutorialFileView, &QTreeWidget::itemCollapsed, this,
          [folderClosed](QTreeWidgetItem* item) { item->setIcon(0, folderClosed); });
  connect(TutorialFileView, &QTreeWidget::itemSelectionChanged, this, &TTutorialListForm::selectionChanged);
  connect(TutorialFileView, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    if (item && item->data(0, kIndexRole).toInt() >= 0) accept();
  });

  // The script chosen last, else the first script in tree order.
  QTreeWidgetItem* select = nullptr;
  QTreeWidgetItem* first = nullptr;
  // The iterator goes depth first, a folder before its contents; folders are skipped, so first
  // ends on a script even when the tree begins with folders.
  for (QTreeWidgetItemIterator it(TutorialFileView); *it; ++it) {
    const int index = (*it)->data(0, kIndexRole).toInt();
    if (index < 0) continue;
    if (!first) first = *it;
    if (!select && !TutorialScripts::instance().LastTutorialScript.isEmpty() &&
        list.Scripts[size_t(index)].FileName == TutorialScripts::instance().LastTutorialScript)
      select = *it;
  }
  if (!select) select = first;
  if (select) {
    TutorialFileView->setCurrentItem(select);
    TutorialFileView->scrollToItem(select);
  }
  // Needed for an empty tree, where no selection signal arrives: it disables OKBtn and hides the
  // memo.
  selectionChanged();
  resize(420, 420);
}

void TTutorialListForm::selectionChanged() {
  QTreeWidgetItem* item = TutorialFileView->currentItem();
  // An item can be current without being selected; it then counts as no choice.
  const int index = item && item->isSelected() ? item->data(0, kIndexRole).toInt() : -1;
  if (index >= 0 && index < int(list_.Scripts.size())) {
    DescriptionMemo->setPlainText(list_.Scripts[size_t(index)].Description);
    OKBtn->setEnabled(true);
  } else {
    DescriptionMemo->clear();
    OKBtn->setEnabled(false);
  }
  DescriptionMemo->setVisible(OKBtn->isEnabled());
}

QString TTutorialListForm::GetSelectedFile() {
  QTreeWidgetItem* item = TutorialFileView->currentItem();
  const int index = item ? item->data(0, kIndexRole).toInt() : -1;
  if (index < 0 || index >= int(list_.Scripts.size())) return QString();
  const QString file = list_.Scripts[size_t(index)].FileName;
  // Remembered by file name and not by index, as the constructor finds it again by comparing
  // names.
  TutorialScripts::instance().LastTutorialScript = file;
  return file;
}

QString TTutorialListForm::ChooseTutorial(QWidget* owner) {
  TutorialScripts& scripts = TutorialScripts::instance();
  // Static because the form keeps a reference to the list it is given. It stands in when the scan
  // has not ended in time and the real list must not be read yet.
  static const TutorialScriptList none;
  // Covers both the wait and the building of the tree. Override cursors stack, so this one has to
  // be taken off on the exception path as well.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool listed = scripts.WaitListed(kTutorialListWaitMs);
  TTutorialListForm* form = nullptr;
  try {
    form = new TTutorialListForm(listed ? scripts.List() : none, owner);
  } catch (...) {
    QApplication::restoreOverrideCursor();
    throw;
  }
  QApplication::restoreOverrideCursor();
  QString file;
  // The choice lives in the form's tree, so it is read before the form is deleted. Cancel leaves
  // file empty and the remembered script unchanged.
  if (form->exec() == QDialog::Accepted) file = form->GetSelectedFile();
  delete form;
  return file;
}
