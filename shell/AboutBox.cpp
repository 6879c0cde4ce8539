/*
 * One dialog class serves as both the start-up splash and the modal about box. The constructor
 * picks the role from SplashScreenShown, which showEvent sets, so the role depends on whether a
 * box has been shown before. For the splash, showEvent starts the timer, closeEvent and reject
 * hold the window open while it runs, and CloseSplashScreen ends it and starts the routine update
 * check. ShowSplashScreen has to come before the first HelpAboutExecute, because the splash path
 * ends in deleteLater while the modal box lives on the stack.
 */
#include "shell/AboutBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "appbase/DebugLog.h"
#include "documents/FileDispatch.h"
#include "shell/CorvantaVersion.h"
#include "shell/WebPages.h"

namespace {

// The maker's addresses behind the three links.
const char* const kMakerHomePage = "https://corvanta.example.org";
const char* const kTechSupportPath = "/forums/index.php";
const char* const kMakerEmail = "mailto:info@corvanta.example.org";

void traceAbout(const char* msg) {
  if (LoggingStartup) LogDebugStreamMsg(QString::fromLatin1(msg));
}

// Target and caption are escaped, so an ampersand or a quote in either cannot break the anchor
// markup. The two-argument arg() fills both places in one pass, so a percent sign in the target is
// not taken for a place marker.
QLabel* linkLabel(const QString& caption, const QString& target, QWidget* parent) {
  auto* label =
      new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(target.toHtmlEscaped(), caption.toHtmlEscaped()), parent);
  label->setTextFormat(Qt::RichText);
  label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  // With this off the label emits linkActivated instead of opening the link itself;
  // HrefLinkLabelLinkClick depends on that signal.
  label->setOpenExternalLinks(false);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

void setBevel(QFrame* frame, bool raised) {
  frame->setFrameShape(QFrame::Panel);
  frame->setFrameShadow(raised ? QFrame::Raised : QFrame::Sunken);
  frame->setLineWidth(2);
}

}  // namespace

// The main window may delete the splash before its timer fires; a QPointer then turns null by
// itself instead of dangling.
QPointer<TAboutBox> AboutBox;
bool SplashScreenShown = false;
bool HelpAboutCommandEnabled = true;

// No separator is put in, so the special build text has to bring its own: "7.1" and " beta" give
// "7.1 beta".
QString AppVersionText(const QString& fileVersion, const QString& specialBuild) { return fileVersion + specialBuild; }

QString GetAppVersionStr() {
  return AppVersionText(QStringLiteral(CORVANTA_FILE_VERSION), QStringLiteral(CORVANTA_SPECIAL_BUILD));
}

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  traceAbout("Arrived in TAboutBox.FormCreate.");
  setWindowTitle(QStringLiteral("About Corvanta"));
  setObjectName(QStringLiteral("AboutBox"));

  BackgroundPanel = new QFrame(this);
  BackgroundPanel->setObjectName(QStringLiteral("BackgroundPanel"));
  setBevel(BackgroundPanel, true);
  auto* panel1 = new QFrame(BackgroundPanel);
  panel1->setObjectName(QStringLiteral("Panel1"));
  setBevel(panel1, false);

  auto* logo = new QLabel(QStringLiteral("Corvanta"), panel1);
  logo->setObjectName(QStringLiteral("Logo"));
  QFont logoFont = logo->font();
  // Scaled from the inherited size so the logo follows the user's font setting; 10 points become
  // 26.
  logoFont.setPointSizeF(logoFont.pointSizeF() * 2.6);
  logoFont.setBold(true);
  logo->setFont(logoFont);
  logo->setAlignment(Qt::AlignCenter);
  auto* tagLine = new QLabel(QStringLiteral("Signal coordination for arterial streets"), panel1);
  tagLine->setAlignment(Qt::AlignCenter);
  QFont tagFont = tagLine->font();
  tagFont.setItalic(true);
  tagLine->setFont(tagFont);

  auto* programIcon = new QLabel(panel1);
  programIcon->setObjectName(QStringLiteral("ProgramIcon"));
  programIcon->setPixmap(QIcon(QStringLiteral(":/icons/timing-plan.svg")).pixmap(48, 48));
  programIcon->setAlignment(Qt::AlignCenter);

  Version = new QLabel(QStringLiteral("Version ") + GetAppVersionStr(), panel1);
  Version->setObjectName(QStringLiteral("Version"));
  Version->setAlignment(Qt::AlignCenter);

  auto* contactMemo = new QPlainTextEdit(panel1);
  contactMemo->setObjectName(QStringLiteral("ContactMemo"));
  contactMemo->setReadOnly(true);
  contactMemo->setFrameShape(QFrame::NoFrame);
  contactMemo->setPlainText(QStringLiteral("Corvanta\nTraffic signal coordination software\ncorvanta.example.org"));
  QPalette memoPalette = contactMemo->palette();
  // The memo's background takes the button colour, so the read-only text looks like part of the
  // panel rather than an input field.
  memoPalette.setColor(QPalette::Base, memoPalette.color(QPalette::Button));
  contactMemo->setPalette(memoPalette);
  // Four line heights for three lines of text leave room for the editor's margins.
  contactMemo->setFixedHeight(contactMemo->fontMetrics().lineSpacing() * 4);

  const QString home = QString::fromLatin1(kMakerHomePage);
  // The caption is the part after the double slash, while the link target keeps its scheme.
  WebSiteLinkLabel = linkLabel(home.section(QStringLiteral("//"), 1), home, panel1);
  WebSiteLinkLabel->setObjectName(QStringLiteral("WebSiteLinkLabel"));
  TechSupportLinkLabel =
      linkLabel(QStringLiteral("Tech Support"), home + QString::fromLatin1(kTechSupportPath), panel1);
  TechSupportLinkLabel->setObjectName(QStringLiteral("TechSupportLinkLabel"));
  const QString mail = QString::fromLatin1(kMakerEmail);
  EmailLinkLabel = linkLabel(mail.section(QLatin1Char(':'), 1), mail, panel1);
  EmailLinkLabel->setObjectName(QStringLiteral("EmailLinkLabel"));
  // The three labels share one slot, which tells them apart by the target string the signal
  // carries.
  for (QLabel* l : {WebSiteLinkLabel, TechSupportLinkLabel, EmailLinkLabel})
    connect(l, &QLabel::linkActivated, this, &TAboutBox::HrefLinkLabelLinkClick);

  auto* inner = new QVBoxLayout(panel1);
  inner->addWidget(logo);
  inner->addWidget(tagLine);
  inner->addWidget(programIcon);
  inner->addWidget(Version);
  inner->addWidget(contactMemo);
  auto* links = new QHBoxLayout;
  links->addWidget(WebSiteLinkLabel);
  links->addWidget(TechSupportLinkLabel);
  links->addWidget(EmailLinkLabel);
  inner->addLayout(links);
  auto* background = new QVBoxLayout(BackgroundPanel);
  background->addWidget(panel1);

  OKButton = new QPushButton(QStringLiteral("OK"), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setDefault(true);
  OKButton->setProperty("HelpContext", kAboutBoxOKHelpContext);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  CreditsBtn = new QPushButton(QStringLiteral("&Credits..."), this);
  CreditsBtn->setObjectName(QStringLiteral("CreditsBtn"));
  connect(CreditsBtn, &QPushButton::clicked, this, &TAboutBox::CreditsBtnClick);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OKButton);
  buttons->addWidget(CreditsBtn);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(BackgroundPanel);
  layout->addLayout(buttons);

  // Created in both roles, so closeEvent and reject can ask isActive without a null test; in the
  // ordinary about box it is never started.
  SplashScreenTimer = new QTimer(this);
  SplashScreenTimer->setObjectName(QStringLiteral("SplashScreenTimer"));
  SplashScreenTimer->setInterval(kSplashScreenMilliseconds);
  // A coarse timer may fire up to 5 % early; the splash stays its full time.
  SplashScreenTimer->setTimerType(Qt::PreciseTimer);
  connect(SplashScreenTimer, &QTimer::timeout, this, &TAboutBox::CloseSplashScreen);

  // The flag is only read here. A box that is constructed but never shown leaves the splash role
  // to the next one.
  if (!SplashScreenShown) {
    splash_ = true;
    HelpAboutCommandEnabled = false;
    OKButton->hide();
    CreditsBtn->hide();
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // The borderless window keeps a frame of its own.
    setBevel(BackgroundPanel, false);
    const QScreen* s = screen();
    const double dpi = s ? s->logicalDotsPerInchY() : 96.0;
    // adjustSize comes first to get the width from the layout; then only the height is replaced.
    // At 144 dots per inch that is 410 * 144 / 96 = 615 pixels.
    adjustSize();
    resize(width(), qRound(kSplashScreenHeight * dpi / 96.0));
    traceAbout("Arrived in TAboutBox.FormCreate point A.");
  } else {
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The layout now holds the dialog at its size hint. The splash must not have this constraint,
    // since it would override the height set above.
    layout->setSizeConstraint(QLayout::SetFixedSize);
  }
}

void TAboutBox::showEvent(QShowEvent* event) {
  traceAbout("Arrived in TAboutBox.FormShow.");
  QDialog::showEvent(event);
  // The position is the screen centre less the box's own centre. A 400 by 410 box in a free area
  // of 1920 by 1040 at the origin lands at 959 - 199 = 760 and 519 - 204 = 315.
  if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  // Started on showing, not in the constructor, so the time counts from when the splash appears.
  if (splash_) SplashScreenTimer->start();
  SplashScreenShown = true;
  traceAbout("Leaving TAboutBox.FormShow.");
}

void TAboutBox::closeEvent(QCloseEvent* event) {
  // The splash stays for its whole time.
  if (SplashScreenTimer->isActive()) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// accept needs no such guard, because the splash hides the OK button.
void TAboutBox::reject() {
  // Escape closes a dialog without a close event.
  if (SplashScreenTimer->isActive()) return;
  QDialog::reject();
}

void TAboutBox::CloseSplashScreen() {
  traceAbout("Arrived in TAboutBox.CloseSplashScreen.");
  // Must come before close(): closeEvent and reject both refuse while the timer is active. The
  // timer is not single-shot, so it would also fire again.
  SplashScreenTimer->stop();
  HelpAboutCommandEnabled = true;
  close();
  // Deletion waits for the event loop, because this slot is still running on a signal from the
  // object's own child timer.
  deleteLater();
  // The QPointer would turn null only at the delayed deletion; clearing it now makes the splash
  // count as gone during the update check.
  if (AboutBox == this) AboutBox.clear();
  traceAbout("Calling DoRoutineUpdateCheck.");
  FileDispatchShell().DoRoutineUpdateCheck();
  traceAbout("Arrived in TAboutBox.CloseSplashScreen point A.");
}

void TAboutBox::HrefLinkLabelLinkClick(const QString& link) { OpenWebPage(QUrl(link)); }

void TAboutBox::CreditsBtnClick() {
  // On the stack, so the form is destroyed when exec returns; the parent also tells it where to
  // centre itself.
  TCreditsForm credits(this);
  credits.exec();
}

TCreditsForm::TCreditsForm(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("CreditsForm"));
  setWindowTitle(QStringLiteral("Acknowlegements"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto* thanks = new QLabel(
      QStringLiteral("Many people have contributed great suggestions and valuable feedback to improve Corvanta.  "
                     "Thanks go to"),
      this);
  thanks->setWordWrap(true);
  auto* names = new QPlainTextEdit(this);
  names->setObjectName(QStringLiteral("ContributorsMemo"));
  names->setReadOnly(true);
  names->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  names->setLineWrapMode(QPlainTextEdit::NoWrap);
  QPalette p = names->palette();
  // Background and text colour are set together, so a dark theme cannot put light text on the
  // yellow.
  p.setColor(QPalette::Base, Qt::yellow);
  p.setColor(QPalette::Text, Qt::black);
  names->setPalette(p);
  names->setPlainText(QStringLiteral("The engineers who tried the first versions\nThe users' forum"));
  auto* note = new QPlainTextEdit(this);
  note->setObjectName(QStringLiteral("MissingNote"));
  note->setReadOnly(true);
  note->setFrameShape(QFrame::NoFrame);
  note->setPlainText(
      QStringLiteral("If you have helped and are missing from this list, please let us know so that we can add you."));
  note->setFixedHeight(note->fontMetrics().lineSpacing() * 3);
  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(thanks);
  layout->addWidget(names);
  layout->addWidget(note);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(ok);
  row->addStretch();
  layout->addLayout(row);
  // The size must be fixed before the move below, which centres by rect().
  resize(360, 320);
  // Centred on the main window, the about box's owner.
  QWidget* anchor = parent && parent->parentWidget() ? parent->parentWidget()->window() : parent;
  if (anchor) move(anchor->geometry().center() - rect().center());
}

void ShowSplashScreen(QWidget* mainWindow) {
  // Owned by the main window, it goes with it when the program ends within
  // the splash's time.
  AboutBox = new TAboutBox(mainWindow);
  // Returns at once; the timer can fire only when an event loop runs.
  AboutBox->show();
}

// HelpAboutCommandEnabled is not tested here, so the caller has to respect it.
void HelpAboutExecute(QWidget* parent) {
  TAboutBox box(parent);
  box.exec();
}
