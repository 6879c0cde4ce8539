// The UTDF 2.1 table set as the "Import/Export UTDF 2.1" dialog takes it;
// questions get their default answers. A set is named by a base: BASE
// followed by "Layout.CSV", "Lanes.CSV", "Volume.CSV", "Timing.CSV" and
// "Phasing.CSV"; a BASE ending in ".Dat" names the column-aligned set, the
// same names ending in ".Dat" (BASE without its ".Dat" before them).
//   dgmtool utdf-set IN.Dgm BASE      Export: writes the document's set
//   dgmtool import-utdf-set BASE OUT.Dgm   Import: a new document of the set
//   dgmtool merge-utdf-set IN.Dgm BASE OUT.Dgm [TABLES]
//                          Merge: the set's tables (all, or those named in
//                          TABLES, e.g. "Timing,Phasing") onto IN's document
// What the program would show goes to stderr. Exit 0 on success, 2 on a
// refusal, 1 on a usage error.
#include <cstdio>

#include <QStringList>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/StreamRecords.h"
#include "documents/FileDispatch.h"
#include "documents/UtdfServices.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "platform/AtomicFile.h"
#include "platform/MessageSink.h"
#include "tests/tools/ToolDocument.h"
#include "utdf/UtdfExchange.h"
#include "utdf/UtdfFiles.h"
#include "utdf/UtdfIntersection.h"

namespace {

// Keeps what is shown while it lives, answering as the default sink does.
class ShownSetMessages : public MessageSink {
 public:
  ShownSetMessages() : answers_(messageSink()) { setMessageSink(this); }
  ~ShownSetMessages() override { setMessageSink(nullptr); }
  ShownSetMessages(const ShownSetMessages&) = delete;
  ShownSetMessages& operator=(const ShownSetMessages&) = delete;
  int ask(const MessageRequest& r) override {
    keep(r);
    return answers_.ask(r);
  }
  void notify(const MessageRequest& r) override { keep(r); }
  // Said once each, with what the error store holds at the end.
  void print() {
    if (const QString stored = GetGlobalPlainErrorMsg(); !stored.isEmpty()) texts.append(stored);
    texts.removeDuplicates();
    if (!texts.isEmpty())
      std::fputs((texts.join(QLatin1Char('\n')) + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
  }
  QStringList texts;

 private:
  void keep(const MessageRequest& r) {
    if (r.type == mtError || r.type == mtWarning || r.type == mtInformation) texts.append(r.text);
  }
  MessageSink& answers_;
};

// The dialog's five names, in the order the set's tables are read.
const char* const kTableWords[] = {"Timing", "Phasing", "Lanes", "Layout", "Volume"};

bool setNames(QString base, const QString& tables, TUTDFFileConfiguration& names) {
  names = DefaultUTDFFileConfiguration();
  const bool aligned = base.endsWith(QStringLiteral(".Dat"), Qt::CaseInsensitive);
  if (aligned) base.chop(4);
  const QString extension = aligned ? QStringLiteral(".Dat") : QStringLiteral(".CSV");
  names.UseAutoSetFileNames = 0;
  const QStringList chosen = tables.split(QLatin1Char(','), Qt::SkipEmptyParts);
  char(*tableSlots[])[kUTDFFileNameSize] = {&names.TimingsTableFileName, &names.PhasingsTableFileName,
                                            &names.LanesTableFileName, &names.LayoutTableFileName,
                                            &names.VolumeTableFileName};
  int known = 0;
  for (int k = 0; k < 5; ++k) {
    const QString word = QString::fromLatin1(kTableWords[k]);
    const bool take = tables.isEmpty() || chosen.contains(word, Qt::CaseInsensitive);
    known += take;
    SetUTDFFileName(*tableSlots[k], take ? base + word + extension : QString());
  }
  return known == (tables.isEmpty() ? 5 : chosen.size());
}

bool saveDocument(const QString& name) {
  try {
    TMemoryStream stream;
    SaveDiagramInStream(nullptr, stream);
    QString why;
    if (WriteFileAtomically(name, stream.Memory(), &why)) return true;
    SetGlobalErrorMsg(QStringLiteral("%1: %2").arg(name, why), QStringLiteral("dgmtool"), 10001, 0, mtError);
  } catch (const std::exception& e) {
    SetGlobalErrorMsg(e, 10001, 0);
  }
  return false;
}

int usage() {
  std::fputs(
      "usage: dgmtool utdf-set IN.Dgm BASE\n"
      "       dgmtool import-utdf-set BASE OUT.Dgm\n"
      "       dgmtool merge-utdf-set IN.Dgm BASE OUT.Dgm [TABLES]\n",
      stderr);
  return 1;
}

}  // namespace

int DgmtoolUtdfSet(const QStringList& args) {
  const QString command = args.value(1);
  const bool exporting = command == QLatin1String("utdf-set") && args.size() == 4;
  const bool importing = command == QLatin1String("import-utdf-set") && args.size() == 4;
  const bool merging = command == QLatin1String("merge-utdf-set") && (args.size() == 5 || args.size() == 6);
  if (!exporting && !importing && !merging) return usage();
  TUTDFFileConfiguration names;
  if (!setNames(importing ? args[2] : args[3], merging ? args.value(5) : QString(), names)) return usage();
  ToolPrepareAsProgram();
  InstallUtdfExchange();
  bool ok = true;
  QString error;
  if (!importing && !ToolOpenDocument(args[2], error)) {
    std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
    UninstallUtdfExchange();
    return 2;
  }
  {
    ShownSetMessages shown;
    if (exporting) {
      ok = ExportUtdfFileSet(names, false);
    } else {
      ok = ImportUtdfFileSet(names, merging) && !Diagrams().IsEmpty();
      if (ok) ok = saveDocument(importing ? args[3] : args[4]);
    }
    shown.print();
  }
  UninstallUtdfExchange();
  return ok ? 0 : 2;
}
