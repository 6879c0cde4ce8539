/*
 * Builds two small modal dialogs and wraps each in a function that returns false on cancel and
 * then leaves the caller's variables untouched. AskNumberOfIntersections reads the size and
 * forward direction of a new artery. AskLinkTension fills its dialog with the two ends of a link
 * before showing it, offers the kinds that LinkTypeEntries gives for them and returns the chosen
 * one. Each dialog lives on the stack of its function and takes its child widgets with it, so the
 * answers must be read before the function returns.
 */
#include "shell/NetworkEditorDialogs.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

#include "model/DiagramRoute.h"
#include "model/IntersectionLink.h"
#include "model/LinkIntersections.h"
#include "network/OutlineEditing.h"

#include "model/ShellServices.h"
#include "platform/Help.h"
#include "platform/widgets/DialogButtonRow.h"
#include "platform/widgets/DialogRunner.h"
#include "shell/SmallDialogs.h"

TNumOfIntersectsDlg::TNumOfIntersectsDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("NumOfIntersectsDlg"));
  setWindowTitle(QStringLiteral("Number of Intersections"));
  auto* layout = new QVBoxLayout(this);
  auto* grid = new QGridLayout;

  Prompt = new QLabel(QStringLiteral("&Number of Intersections along new Artery:"), this);
  TheNumber = new QSpinBox(this);
  TheNumber->setObjectName(QStringLiteral("TheNumber"));
  TheNumber->setRange(kMinNewArteryIntersections, kMaxNewArteryIntersections);  // three digits at most
  TheNumber->setValue(kMinNewArteryIntersections);
  // The ampersand in the label gives a keyboard shortcut, which moves the focus to the number box
  // only because the two are buddies.
  Prompt->setBuddy(TheNumber);
  grid->addWidget(Prompt, 0, 0);
  grid->addWidget(TheNumber, 0, 1);

  // Read once while the dialog is built, so a changed hint preference shows in the next dialog,
  // not in an open one.
  const bool hints = DataModuleServices().ShowHints();
  const QString orientationHint = QStringLiteral("Orientation of \"Forward\" Direction");
  OrientationOfRightLabel = new QLabel(QStringLiteral("\"&Forward\" Direction"), this);
  OrientationOfRight = new QComboBox(this);
  OrientationOfRight->setObjectName(QStringLiteral("OrientationOfRight"));
  // The order is a rule: OrientationOfRightValue adds the row number to North, so the rows must
  // follow the order of ArtOrientationIndex.
  OrientationOfRight->addItems({QStringLiteral("Northbound"), QStringLiteral("Southbound"), QStringLiteral("Eastbound"),
                                QStringLiteral("Westbound")});
  OrientationOfRight->setCurrentIndex(0);
  // This box has a help context of its own, 22, apart from the 81 of the whole dialog.
  OrientationOfRight->setProperty("HelpContext", kOrientationOfRightHelpContext);
  if (hints) {
    OrientationOfRightLabel->setToolTip(orientationHint);
    OrientationOfRight->setToolTip(orientationHint);
  }
  OrientationOfRightLabel->setBuddy(OrientationOfRight);
  ForwardArrow = new QLabel(this);
  ForwardArrow->setPixmap(style()->standardIcon(QStyle::SP_ArrowRight).pixmap(16, 16));
  grid->addWidget(OrientationOfRightLabel, 1, 0);
  auto* orientationRow = new QHBoxLayout;
  orientationRow->addWidget(OrientationOfRight);
  orientationRow->addWidget(ForwardArrow);
  grid->addLayout(orientationRow, 1, 1);
  layout->addLayout(grid);

  layout->addLayout(DialogButtonRow(this,
                                    {{QStringLiteral("OK"), TDialogButtonRole::Accept, &OKBtn},
                                     {QStringLiteral("Cancel"), TDialogButtonRole::Reject, &CancelBtn},
                                     {QStringLiteral("&Help"), TDialogButtonRole::Help, &HelpBtn}},
                                    kNumOfIntersectsHelpContext));
  // OKBtn is filled through the address given to DialogButtonRow, so the focus can only be set
  // after that call.
  OKBtn->setFocus();
}

// The box ends at 999, so narrowing the value to 16 bits loses nothing.
uint16_t TNumOfIntersectsDlg::ReturnValue() const { return uint16_t(TheNumber->value()); }

ArtOrientationIndex TNumOfIntersectsDlg::OrientationOfRightValue() const {
  const int i = OrientationOfRight->currentIndex();
  // An index outside the four rows, such as -1 for no selection, falls back to row 0. Row 2,
  // "Eastbound", gives North + 2.
  return ArtOrientationIndex((i >= 0 && i < 4 ? i : 0) + North);
}

bool AskNumberOfIntersections(int& count, ArtOrientationIndex& orientation, QWidget* owner) {
  TNumOfIntersectsDlg dialog(owner);
  const int result = ExecDialog(dialog);
  if (result != QDialog::Accepted) return false;
  // A typed value is kept within range by the box; the text of an unfinished
  // edit is committed first.
  dialog.TheNumber->interpretText();
  count = dialog.ReturnValue();
  orientation = dialog.OrientationOfRightValue();
  return true;
}

// ---------------------------------------------------------------------------

TLinkIntsDlg::TLinkIntsDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("LinkIntsDlg"));
  setWindowTitle(QStringLiteral("Link Intersections"));
  auto* layout = new QVBoxLayout(this);
  // Builds one titled "intersection of artery" row and hands its two labels back through the
  // reference parameters, so the same code serves both ends of the link.
  auto group = [this, layout](const QString& title, QLabel*& intersection, QLabel*& artery) {
    auto* box = new QGroupBox(title, this);
    auto* row = new QHBoxLayout(box);
    intersection = new QLabel(box);
    artery = new QLabel(box);
    row->addWidget(intersection);
    row->addWidget(new QLabel(QStringLiteral("of"), box));
    row->addWidget(artery);
    row->addStretch();
    layout->addWidget(box);
  };
  group(QStringLiteral("Make Link From"), FromInt, FromArt);
  group(QStringLiteral("To"), ToInt, ToArt);

  auto* typeRow = new QHBoxLayout;
  LinkTypeComboBoxLabel = new QLabel(QStringLiteral("&Linking"), this);
  LinkTypeComboBox = new QComboBox(this);
  LinkTypeComboBox->setObjectName(QStringLiteral("LinkTypeComboBox"));
  // Each entry carries its kind as item data, so its row need not equal its kind. SetIntersects
  // replaces this list, so AskLinkTension shows the entries from LinkTypeEntries instead.
  const std::pair<const char*, int> entries[] = {{"Offsets Only", LTOffsetOnly},
                                                 {"All Timings", LTTimings},
                                                 {"Everything", LTEverything},
                                                 {"Right-bound Bands", LTBandPrimaryRight},
                                                 {"Left-bound Bands", LTBandPrimaryLeft},
                                                 {"Arteries (Joining to make One Diagram) ", kJoinArteriesKind}};
  for (const auto& [text, kind] : entries) LinkTypeComboBox->addItem(QString::fromLatin1(text), kind);
  LinkTypeComboBox->setCurrentIndex(0);
  LinkTypeComboBoxLabel->setBuddy(LinkTypeComboBox);
  typeRow->addWidget(LinkTypeComboBoxLabel);
  typeRow->addWidget(LinkTypeComboBox, 1);
  layout->addLayout(typeRow);

  layout->addLayout(DialogButtonRow(this,
                                    {{QStringLiteral("OK"), TDialogButtonRole::Accept, &OKBtn},
                                     {QStringLiteral("Cancel"), TDialogButtonRole::Reject, &CancelBtn},
                                     {QStringLiteral("&Help"), TDialogButtonRole::Help, &HelpBtn}},
                                    kLinkIntsHelpContext));
  OKBtn->setFocus();
}

void TLinkIntsDlg::SetIntersects(IntersectionLink* FromIntersect, IntersectionLink* ToIntersect,
                                 TDiagramRoute* FromDiagram, TDiagramRoute* ToDiagram) {
  // Only the link itself is tested for null: one that is given must have its
  // IntersectionParameters set.
  auto name = [](IntersectionLink* n) { return n ? n->IntersectionParameters->NameOfIntAndID() : QString(); };
  auto caption = [](TDiagramRoute* r) { return r ? r->GetCaption() : QString(); };
  FromInt->setText(name(FromIntersect));
  FromArt->setText(caption(FromDiagram));
  ToInt->setText(name(ToIntersect));
  ToArt->setText(caption(ToDiagram));
  // The kinds these two instances can be linked with.
  LinkTypeComboBox->clear();
  for (const TLinkTypeEntry& e : LinkTypeEntries(FromIntersect, ToIntersect, FromDiagram, ToDiagram))
    LinkTypeComboBox->addItem(e.Text, e.Kind);
  LinkTypeComboBox->setCurrentIndex(0);
}

// Reads the data of the selected row, not its position: if the second row carries kind 5, choosing
// it returns 5. With no row selected the invalid variant converts to 0.
int TLinkIntsDlg::GetLinkTension() const { return LinkTypeComboBox->currentData().toInt(); }

bool AskLinkTension(IntersectionLink* fromInt, IntersectionLink* toInt, TDiagramRoute* fromArtery,
                    TDiagramRoute* toArtery, int& kind, QWidget* owner) {
  TLinkIntsDlg dialog(owner);
  // Must come before ExecDialog, as it fills in the names and replaces the general list of kinds
  // with the one for these two ends.
  dialog.SetIntersects(fromInt, toInt, fromArtery, toArtery);
  const int result = ExecDialog(dialog);
  if (result != QDialog::Accepted) return false;
  kind = dialog.GetLinkTension();
  return true;
}
