#pragma once
// The "AVI Video Settings" dialog: the compressor and its quality, the window
// the movie is made of with its border, maximizing and palette options, and
// the playback speed. It edits the program's movie settings record and tells
// the writer the compressor and quality chosen; OK stores the record.
#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <vector>

class AviWriter;
class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;

// One window a movie can be made of.
struct TMovieSource {
  QString Text;
  QPointer<QWidget> Window;
  QIcon Icon;
  bool MainWindow = false;
};

class TAVISettingsForm : public QDialog {
  Q_OBJECT
 public:
  TAVISettingsForm(QWidget* owner, AviWriter& writer, std::vector<TMovieSource> sources);

  // "%d x", or "%d/%d x (Slo Mo)".
  static QString GetPlaybackSpeedText(int numerator, int denominator);

  // The chosen source; nullptr when none.
  const TMovieSource* ChosenSource() const;

  QComboBox* CompressorList = nullptr;
  QPushButton* CompressionOptionsButton = nullptr;
  QComboBox* QualityList = nullptr;
  QCheckBox* OnTheFly = nullptr;
  QListWidget* SourceList = nullptr;
  QCheckBox* IncludeBorder = nullptr;
  QCheckBox* MaximizeWindow = nullptr;
  QCheckBox* ShowPlaybackStatus = nullptr;
  QComboBox* SpeedList = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;

  void accept() override;

 private:
  void compressorChange();
  void qualityChange();
  void enableControls();

  AviWriter& writer_;
  std::vector<TMovieSource> sources_;
  bool loading_ = true;
};
