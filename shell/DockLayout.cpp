#include "shell/DockLayout.h"

#include <QByteArray>
#include <QToolBar>
#include <utility>
#include <vector>

#include "diagram/windows/DiagramForm.h"
#include "model/Diagrams.h"
#include "shell/CorvantaMainForm.h"

namespace {

// Texts of other programs (an older one kept its dock tree there) do not
// start so.
const QString kLayoutTag = QStringLiteral("Corvanta dock layout 1:");
constexpr int kLayoutVersion = 1;

// While the layout is taken or applied, each diagram window is named after
// its diagram's place (window names otherwise change from run to run).
class NamedByPlace {
 public:
  NamedByPlace() {
    for (int d = 0; d < Diagrams().Count(); ++d)
      if (TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(Diagrams().At(d))) {
        renamed_.emplace_back(w, w->objectName());
        w->setObjectName(QStringLiteral("Diagram %1").arg(d + 1));
      }
  }
  ~NamedByPlace() {
    for (auto& [w, name] : renamed_) w->setObjectName(name);
  }
  NamedByPlace(const NamedByPlace&) = delete;
  NamedByPlace& operator=(const NamedByPlace&) = delete;

 private:
  std::vector<std::pair<TDiagramForm*, QString>> renamed_;
};

}  // namespace

QString SaveDockLayoutText(TCorvantaMainForm& form) {
  NamedByPlace names;
  return kLayoutTag + QString::fromLatin1(form.saveState(kLayoutVersion).toBase64());
}

bool RestoreDockLayoutText(TCorvantaMainForm& form, const QString& text) {
  if (!text.startsWith(kLayoutTag)) return false;
  const QByteArray::FromBase64Result state = QByteArray::fromBase64Encoding(
      text.mid(kLayoutTag.size()).toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
  if (!state || state.decoded.isEmpty()) return false;
  std::vector<std::pair<QToolBar*, bool>> bars;
  for (QToolBar* bar : form.findChildren<QToolBar*>()) bars.emplace_back(bar, bar->isVisibleTo(&form));
  bool restored;
  {
    NamedByPlace names;
    restored = form.restoreState(state.decoded, kLayoutVersion);
  }
  for (auto& [bar, visible] : bars) bar->setVisible(visible);
  if (!restored) return false;
  for (int d = 0; d < Diagrams().Count(); ++d) {
    TDiagramForm* w = TCorvantaMainForm::DiagramWindowOf(Diagrams().At(d));
    if (w && !w->isFloating() && form.dockWidgetArea(w) == Qt::NoDockWidgetArea) return false;
  }
  return true;
}
