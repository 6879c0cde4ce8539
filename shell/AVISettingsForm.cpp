/*
 * Builds the movie settings dialog, shows the stored choices in it and carries changes back to the
 * settings record and the writer. The constructor fills the lists, loads the record, selects the
 * matching items and only then connects the handlers. A new compressor or quality goes to the
 * record and the writer at once, while the check boxes and the speed wait for accept, which also
 * saves the record. The chosen source is not part of the record; the caller asks for it through
 * ChosenSource.
 */
#include "shell/AVISettingsForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/AviMovieSettings.h"
#include "platform/AviWriter.h"
#include "platform/Exceptions.h"
#include "platform/MessageSink.h"
#include "platform/widgets/DialogButtonRow.h"

namespace {

struct QualityItem {
  const char* Text;
  int Value;
};
// Must stay in descending order: the constructor takes the first entry that does not exceed the
// stored quality.
constexpr QualityItem kQualities[] = {
    {"Highest", 10000}, {"Very High", 9000}, {"High", 8000}, {"Medium", 6000}, {"Low", 4000}};

void reportWriterError(QWidget* owner, const QString& text) {
  MessageRequest request;
  request.title = QStringLiteral("AVI Video Settings");
  request.text = text;
  request.type = mtError;
  request.buttons = mbOK;
  Q_UNUSED(owner);
  messageSink().ask(request);
}

}  // namespace

// The speed list is filled and searched with this same wording, so a stored ratio is found again
// by its text.
QString TAVISettingsForm::GetPlaybackSpeedText(int numerator, int denominator) {
  return PlaybackSpeedText(numerator, denominator);
}

// The writer is held by reference and must outlive the dialog; the sources are moved in and belong
// to it.
TAVISettingsForm::TAVISettingsForm(QWidget* owner, AviWriter& writer, std::vector<TMovieSource> sources)
    : QDialog(owner), writer_(writer), sources_(std::move(sources)) {
  setObjectName(QStringLiteral("AVISettingsForm"));
  setWindowTitle(QStringLiteral("AVI Video Settings"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  layout->addLayout(form);

  CompressorList = new QComboBox(this);
  CompressorList->setObjectName(QStringLiteral("CompressorList"));
  CompressorList->addItems(AviWriter::Compressors());
  auto* compressorLabel = new QLabel(QStringLiteral("&Compression Codec:"), this);
  compressorLabel->setBuddy(CompressorList);
  form->addRow(compressorLabel, CompressorList);
  // The codecs are our own: no codec carries options of its own to set.
  auto* note = new QLabel(
      QStringLiteral("Recommendation: Motion JPEG gives small files; uncompressed full frames are exact but large."),
      this);
  note->setWordWrap(true);
  form->addRow(note);
  CompressionOptionsButton = new QPushButton(QStringLiteral("Compression &Options\n(if available)"), this);
  CompressionOptionsButton->setObjectName(QStringLiteral("CompressionOptionsButton"));
  CompressionOptionsButton->setEnabled(false);
  form->addRow(CompressionOptionsButton);

  QualityList = new QComboBox(this);
  QualityList->setObjectName(QStringLiteral("QualityList"));
  for (const QualityItem& q : kQualities) QualityList->addItem(QString::fromLatin1(q.Text), q.Value);
  auto* qualityLabel = new QLabel(QStringLiteral("Compressed Image &Quality:"), this);
  qualityLabel->setBuddy(QualityList);
  form->addRow(qualityLabel, QualityList);
  OnTheFly = new QCheckBox(QStringLiteral("On-the-&fly Compression"), this);
  OnTheFly->setObjectName(QStringLiteral("OnTheFly"));
  form->addRow(OnTheFly);
  auto* flyNote =
      new QLabel(QStringLiteral("Note: Some Codecs, like MS-RLE, do not support compression on-the-fly."), this);
  flyNote->setWordWrap(true);
  form->addRow(flyNote);

  SourceList = new QListWidget(this);
  SourceList->setObjectName(QStringLiteral("SourceList"));
  // The rows follow the order of sources_, and ChosenSource relies on that to use the row as an
  // index. Sorting the list would break it.
  for (const TMovieSource& s : sources_) SourceList->addItem(new QListWidgetItem(s.Icon, s.Text));
  auto* sourceLabel = new QLabel(QStringLiteral("&Make Video Clip of"), this);
  sourceLabel->setBuddy(SourceList);
  form->addRow(sourceLabel);
  form->addRow(SourceList);
  IncludeBorder = new QCheckBox(QStringLiteral("&Include Window Border"), this);
  IncludeBorder->setObjectName(QStringLiteral("IncludeBorder"));
  MaximizeWindow = new QCheckBox(QStringLiteral("Ma&ximize Window"), this);
  MaximizeWindow->setObjectName(QStringLiteral("MaximizeWindow"));
  ShowPlaybackStatus = new QCheckBox(QStringLiteral("&Show Playback Status Window"), this);
  ShowPlaybackStatus->setObjectName(QStringLiteral("ShowPlaybackStatus"));
  form->addRow(IncludeBorder);
  form->addRow(MaximizeWindow);
  form->addRow(ShowPlaybackStatus);

  SpeedList = new QComboBox(this);
  SpeedList->setObjectName(QStringLiteral("SpeedList"));
  // Whole speeds come first, 1 to 16, then the fractions 1/2 to 1/16. That makes 31 items, with
  // normal speed at index 0.
  for (int n = 1; n <= 16; ++n) SpeedList->addItem(GetPlaybackSpeedText(n, 1));
  for (int d = 2; d <= 16; ++d) SpeedList->addItem(GetPlaybackSpeedText(1, d));
  auto* speedLabel = new QLabel(QStringLiteral("&Playback Speed:"), this);
  speedLabel->setBuddy(SpeedList);
  form->addRow(speedLabel, SpeedList);

  layout->addLayout(
      DialogButtonRow(this, {{QStringLiteral("OK"), TDialogButtonRole::Accept, &OKBtn, "OKBtn"},
                             {QStringLiteral("Cancel"), TDialogButtonRole::Reject, &CancelBtn, "CancelBtn"}}));

  // The stored choices.
  LoadAVICompressorSettings();
  const TAVIMovieCompressorSettings& s = AVIMovieSettings();
  ShowPlaybackStatus->setChecked(s.MovieOptions & moShowPlaybackPalette);
  IncludeBorder->setChecked(s.MovieOptions & moWindowBorder);
  MaximizeWindow->setChecked(s.MovieOptions & moMaximizeWindow);
  // A ratio that is not in the list, such as 3/2, gives -1 and falls back to index 0, normal
  // speed.
  const int speed = SpeedList->findText(GetPlaybackSpeedText(s.PlaybackSpeedNumerator, s.PlaybackSpeedDenominator));
  SpeedList->setCurrentIndex(std::max(0, speed));
  // An item is recognised by the first four characters of its text. An empty code, or one that no
  // item carries, selects item 0.
  const QString code = AVICompressorCode(s);
  int compressor = 0;
  for (int i = 0; i < CompressorList->count(); ++i)
    if (!code.isEmpty() && CompressorList->itemText(i).left(4) == code) compressor = i;
  CompressorList->setCurrentIndex(compressor);
  OnTheFly->setChecked(s.CompressOnTheFly != 0);
  // Starts at the lowest entry, for stored values below them all. Otherwise the nearest entry at
  // or below the value is taken: 8500 passes over 10000 and 9000 and stops at 8000, "High".
  int quality = QualityList->count() - 1;
  for (int i = 0; i < QualityList->count(); ++i)
    if (QualityList->itemData(i).toInt() <= s.CompressionQuality) {
      quality = i;
      break;
    }
  QualityList->setCurrentIndex(quality);
  if (SourceList->count() > 0) SourceList->setCurrentRow(0);
  loading_ = false;
  // Nothing is connected yet, so the selections made above have reached neither handler. These
  // calls hand them to the writer, and they also write the quality back as rounded to a list
  // entry: a stored 8500 becomes 8000.
  compressorChange();
  qualityChange();

  // Connected last, because a combo box already changes its current index when its first item is
  // added. An earlier connection would put such passing values into the record and the writer.
  connect(CompressorList, &QComboBox::currentIndexChanged, this, [this] { compressorChange(); });
  connect(QualityList, &QComboBox::currentIndexChanged, this, [this] { qualityChange(); });
  connect(SourceList, &QListWidget::currentRowChanged, this, [this] { enableControls(); });
  connect(MaximizeWindow, &QCheckBox::toggled, this, [this] { enableControls(); });
  enableControls();
}

// The result points into sources_, so it must not be used after the dialog is gone. With an empty
// list the current row is -1 and the result is null.
const TMovieSource* TAVISettingsForm::ChosenSource() const {
  const int row = SourceList->currentRow();
  return row >= 0 && row < int(sources_.size()) ? &sources_[size_t(row)] : nullptr;
}

void TAVISettingsForm::compressorChange() {
  TAVIMovieCompressorSettings& s = AVIMovieSettings();
  const int i = CompressorList->currentIndex();
  // Item 0, or no selection, stands for no codec and gives an empty code.
  const QString code = i <= 0 ? QString() : CompressorList->itemText(i).left(4);
  SetAVICompressorCode(s, code);
  // Caught here because this runs from the constructor and from a Qt signal: the first would
  // abandon the dialog, and Qt does not support exceptions passing through its signal handling.
  try {
    writer_.SetCompression(code);
  } catch (const ECorvantaError& e) {
    reportWriterError(this, e.message());
  }
}

void TAVISettingsForm::qualityChange() {
  const int value = QualityList->currentData().toInt();
  AVIMovieSettings().CompressionQuality = value;
  writer_.SetCompressionQuality(value);
}

// Maximizing is offered for any source but the main window, and the border only while maximizing
// is available and unchecked. For the main window, or with no source, both boxes are disabled. The
// second line reads the state set by the first, so their order matters.
void TAVISettingsForm::enableControls() {
  const TMovieSource* source = ChosenSource();
  MaximizeWindow->setEnabled(source && !source->MainWindow);
  IncludeBorder->setEnabled(MaximizeWindow->isEnabled() && !MaximizeWindow->isChecked());
}

void TAVISettingsForm::accept() {
  TAVIMovieCompressorSettings& s = AVIMovieSettings();
  s.CompressOnTheFly = OnTheFly->isChecked() ? 1 : 0;
  writer_.OnTheFly = OnTheFly->isChecked();
  // Rebuilt from the three boxes, so any other bit in the old value is dropped. The cast keeps
  // eight bits, which a new flag must fit into.
  s.MovieOptions =
      uint8_t((IncludeBorder->isChecked() ? moWindowBorder : 0) | (MaximizeWindow->isChecked() ? moMaximizeWindow : 0) |
              (ShowPlaybackStatus->isChecked() ? moShowPlaybackPalette : 0));
  int n = 1, d = 1;
  // The items carry no ratio of their own, so it is read back from the text; the parser must
  // understand what GetPlaybackSpeedText writes.
  ParsePlaybackSpeedText(SpeedList->currentText(), n, d);
  s.PlaybackSpeedNumerator = n;
  s.PlaybackSpeedDenominator = d;
  // Comes after the last field is set, since a later change would miss being stored.
  SaveAVICompressorSettings();
  QDialog::accept();
}
