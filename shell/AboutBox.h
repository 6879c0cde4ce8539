#pragma once
// The about box, which also serves once as the start-up splash, and the
// credits form it opens.
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;
class QFrame;

// The version text: the project's version followed directly by the special
// build text (empty for an ordinary release).
QString AppVersionText(const QString& fileVersion, const QString& specialBuild);
// The running program's version text.
QString GetAppVersionStr();

inline constexpr int kAboutBoxOKHelpContext = 77;
inline constexpr int kSplashScreenMilliseconds = 3000;
inline constexpr int kSplashScreenHeight = 410;  // at 96 pixels per inch

class TAboutBox : public QDialog {
  Q_OBJECT
 public:
  // Made before any about box was shown, it is the splash: no border, no
  // buttons, on top, the About command disabled until its timer closes it.
  explicit TAboutBox(QWidget* parent = nullptr);

  bool IsSplash() const { return splash_; }
  QLabel* Version = nullptr;
  QLabel* WebSiteLinkLabel = nullptr;
  QLabel* TechSupportLinkLabel = nullptr;
  QLabel* EmailLinkLabel = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* CreditsBtn = nullptr;
  QTimer* SplashScreenTimer = nullptr;
  QFrame* BackgroundPanel = nullptr;

  void CreditsBtnClick();

 public slots:
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CloseSplashScreen();
  void HrefLinkLabelLinkClick(const QString& link);
  bool splash_ = false;
};

class TCreditsForm : public QDialog {
  Q_OBJECT
 public:
  explicit TCreditsForm(QWidget* parent = nullptr);
};

// The splash instance while it lives (null once its timer has closed it).
extern QPointer<TAboutBox> AboutBox;
// False at program start, true once the first about box has been shown.
extern bool SplashScreenShown;
// Whether the About command may run: off while the splash is up.
extern bool HelpAboutCommandEnabled;

// Creates the splash over the main window and shows it modelessly (program
// start-up).
void ShowSplashScreen(QWidget* mainWindow);
// The About command: the about box, modally, then released.
void HelpAboutExecute(QWidget* parent);
