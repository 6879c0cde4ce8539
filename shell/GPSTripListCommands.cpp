/*
 * Gives the trip list its pop-up menu and carries out import, export, copy and paste of trip logs.
 * InstallGPSTripListCommands builds the actions once per list and connects them to the functions
 * above it, which work on the rows chosen by GPSTripListAffectedLogs. Import and paste first
 * decide what kind of data they have, then hand it to the matching reader. File and parse errors
 * arrive as exceptions and are shown as messages here, so they do not escape into Qt's event
 * handling. Enabled states are refreshed on a change of selection or clipboard and before the
 * pop-up opens.
 */
#include "shell/GPSTripListCommands.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QTreeWidget>
#include <memory>

#include "appbase/HookSlots.h"
#include "appbase/StreamRecords.h"
#include "documents/ClipboardStream.h"
#include "documents/FileKinds.h"
#include "documents/UndoList.h"
#include "gps/NMEAStandardGPSReceiver.h"
#include "model/DocumentContext.h"
#include "platform/MessageSink.h"
#include "shell/CorvantaMainForm.h"
#include "shell/DocumentCommands.h"
#include "shell/GPSTripListEdits.h"
#include "shell/ImportTripLogShpForm.h"
#include "shell/ImportTripLogTxtForm.h"
#include "shell/TripLogPlayer.h"
#include "triplog/TripLogCollection.h"
#include "triplog/TripLogExports.h"
#include "triplog/TripLogXmlImport.h"
#include "triplog/UndoTripLogOperations.h"

namespace {

// copyTripLogs passes no version when it writes, while pasteTripLogs hands this number to
// ReadFromStream, so the two must stay in step.
constexpr int kClipboardTripLogVersion = 14;

TTripLog* logOf(const QTreeWidgetItem* item) { return GPSTripListLogOf(item); }

std::vector<TTripLog*> affectedLogs(const QTreeWidget& list, bool allWhenNoneSelected, bool oneSelectedSuffices) {
  return GPSTripListAffectedLogs(list, allWhenNoneSelected, oneSelectedSuffices);
}

// The hourglass while a command reads or writes files.
struct WaitCursor {
  // Override cursors form a stack, so each push needs exactly one pop. The destructor supplies it
  // on early returns and exceptions too, and copying is disabled because a copy would pop twice.
  WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

void tell(const QString& text, TMsgDlgType type) {
  MessageRequest request;
  request.text = text;
  request.type = type;
  request.buttons = btn(mbOK);
  messageSink().ask(request);
}

// Gives an empty string for a document without a file name, so the dialogs then get no starting
// folder.
QString documentFolder() {
  const QString name = Doc().DocumentFileName;
  return name.isEmpty() ? QString() : QFileInfo(name).absolutePath();
}

// Works on the selected rows, or on the row with the focus when that yields nothing. A file dialog
// is run per trip log, and the type of the chosen name, not the selected filter, decides the
// format.
void exportTripLogs(QTreeWidget& list) {
  std::vector<TTripLog*> rows = affectedLogs(list, false, true);
  if (rows.empty())
    if (TTripLog* focused = logOf(list.currentItem())) rows.push_back(focused);
  for (TTripLog* log : rows) {
    FileDialogRequest request;
    request.Save = true;
    request.Title = QLatin1String(kExportTripLogTitle);
    request.AcceptLabel = QStringLiteral("Export");
    request.DefaultSuffix = QStringLiteral("TSV");
    request.Filters = {QStringLiteral("Corvanta Trip Log (*.CorvTrip *.VornaTrip)"),
                       QStringLiteral("Tab Separated Variables (*.TSV)"),
                       QStringLiteral("Comma Separated Variables (*.CSV)"),
                       QStringLiteral("GPS Exchange Format (*.gpx)"),
                       QStringLiteral("Google KML Files (*.kml)"),
                       QStringLiteral("Shape Files (*.shp *.shx)"),
                       QStringLiteral("AVI Movie (*.AVI)"),
                       QStringLiteral("All Files (*)")};
    request.FilterIndex = 2;
    request.InitialDir = documentFolder();
    request.FileName = MakeLegalFileName(QStringLiteral("Trip Log ") + log->Header.Name.get());
    if (!FileChooser().Run(request)) continue;  // cancelling skips this trip log
    const QString name = request.FileName;
    try {
      // Lives inside the try block, so the normal cursor is back before a catch handler shows its
      // message.
      WaitCursor wait;
      switch (FileNameType(name, false)) {
        case ShapeFile:
          SaveTripLogToShapeFile(*log, name);
          break;
        case TripLogFile:
          // Every trip log of the command goes into the one file.
          TripLogCollection().SaveToTripLogFile(name, affectedLogs(list, true, true));
          // The file already holds all the trip logs, so going on with the loop would ask again
          // for logs that are written.
          return;
        case AviMovieFile:
          SaveTripLogToAviMovieFile(*log, name);
          return;
        default:
          SaveTripLogToTableFile(*log, name);
      }
    } catch (const std::exception& e) {
      tell(QString::fromUtf8(e.what()), mtError);
      // An error ends the whole export instead of moving on to the next trip log, unlike a
      // cancelled dialog.
      return;
    }
  }
}

void exportStops(QTreeWidget& list) {
  FileDialogRequest request;
  request.Save = true;
  request.Title = QLatin1String(kExportStopsTitle);
  request.AcceptLabel = QStringLiteral("Export Stops");
  request.DefaultSuffix = QStringLiteral("KML");
  request.Filters = {QStringLiteral("Google KML Files (*.kml)"), QStringLiteral("Shape Files (*.shp *.shx)"),
                     QStringLiteral("All Files (*)")};
  request.InitialDir = documentFolder();
  request.FileName = MakeLegalFileName(QStringLiteral("Stops ") + QFileInfo(Doc().DocumentFileName).completeBaseName());
  if (!FileChooser().Run(request)) return;
  try {
    WaitCursor wait;
    // A false result means that the file type was not one the stops can be written as; failures
    // while writing come as exceptions.
    if (!SaveStopsToFile(affectedLogs(list, true, true), request.FileName))
      tell(QStringLiteral("The stops are written as a KML file (.kml) only."), mtWarning);
  } catch (const std::exception& e) {
    tell(QString::fromUtf8(e.what()), mtError);
  }
}

// Whether the file's first lines are NMEA sentences.
bool looksLikeNmea(const QString& fileName) {
  // A file that cannot be opened counts as not NMEA, which leaves the error to the table import
  // that the caller tries next.
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return false;
  // At most ten lines are read, so a large file costs little. Latin-1 maps any byte to a
  // character, so odd bytes cannot make the decoding fail.
  QStringList lines;
  while (lines.size() < 10 && !file.atEnd()) lines << QString::fromLatin1(file.readLine()).trimmed();
  return IsNmeaDataType(lines);
}

// A new trip log named after the file, filled by replaying the file through
// an NMEA receiver of its own: the replay does not depend on the receiver
// type chosen for live tracking, and the live receiver keeps its state.
void importNmeaFile(const QString& fileName) {
  TTripLogCollection& trips = TripLogCollection();
  // Taken before the new log exists, so it equals the new log's index: with 3 logs present, before
  // is 3 and the new log is number 3 counting from 0.
  const int before = trips.GetTripLogCount();
  DocumentUndoList().Add(std::make_unique<TUndoImportTripLog>(before));
  trips.StartTripLogDownload();
  TTripLog* log = trips.GetTripLog(trips.GetTripLogCount() - 1);
  log->Header.Name.set(QFileInfo(fileName).completeBaseName());
  log->Header.TripLogSource = TLUnverifiedNmeaFileImport;
  TNMEAStandardGPSReceiver receiver;
  // The connection must be in place before LoadFromFile, which emits the positions as it replays
  // the file. It ends with the local receiver, so later live fixes do not pass through it.
  QObject::connect(&receiver, &TGPSReceiver::GeodeticPositionReceived,
                   [](TGPSReceiver* sender) { TripLogCollection().UpdateGPSPosition(sender); });
  QString error;
  const bool read = receiver.LoadFromFile(fileName, &error);
  // Two failures share this path: a file that could not be read, which reports the receiver's
  // error, and one that was read but gave no points, which gets a text of its own.
  if (!read || log->PointCount() == 0) {
    // Nothing stays behind: no empty trip log, no undo step for it.
    trips.DeleteTripLogSimply(log, true, false);
    tell(read ? QStringLiteral("\"%1\" holds no NMEA positions: no trip log was imported.").arg(fileName) : error,
         mtWarning);
    return;
  }
  log->NumPointsChanged();
  // Reached only after a successful import; the failure path above returns before marking the
  // document as changed.
  Doc().DocumentSaved = false;
}

void importTripLogs() {
  FileDialogRequest request;
  request.Title = QLatin1String(kImportTripLogTitle);
  request.AcceptLabel = QStringLiteral("Import");
  request.DefaultSuffix = QStringLiteral("TSV");
  request.Filters = {
      QStringLiteral("Typical Files (*.CorvTrip *.VornaTrip *.TSV *.CSV *.txt *.gpx *.kml *.nmea *.shp *.shx)"),
      QStringLiteral("Corvanta Trip Log (*.CorvTrip)"),
      QStringLiteral("Tab Separated Variables (*.TSV)"),
      QStringLiteral("Comma Separated Variables (*.CSV)"),
      QStringLiteral("Text File (*.txt)"),
      QStringLiteral("GPS Exchange Format (*.gpx)"),
      QStringLiteral("Google KML Files (*.kml)"),
      QStringLiteral("NMEA 0183 (*.nmea)"),
      QStringLiteral("Shape Files (*.shp *.shx)"),
      QStringLiteral("All Files (*)")};
  request.InitialDir = documentFolder();
  request.MultipleFiles = true;
  if (!FileChooser().Run(request)) return;
  // A dialog that fills in only the single name still gives a list of one.
  const QStringList names = request.FileNames.isEmpty() ? QStringList{request.FileName} : request.FileNames;
  for (const QString& name : names) {
    // A file that cannot be read is told, and the next one is imported.
    try {
      const FileTypeIndex kind = FileNameType(name, false);
      // Recognised file types are trusted by name and the content check is skipped for them. For
      // any other type except shape files, the first lines decide: NMEA sentences go to
      // importNmeaFile, and anything else is read as a table.
      const bool known = kind == KmlFile || kind == GpxFile || kind == TripLogFile;
      const bool nmea = kind == NmeaFile || (!known && kind != ShapeFile && looksLikeNmea(name));
      // Tables open their import window, which is modal: no busy cursor.
      if (kind == ShapeFile) {
        ReadTripLogFromShapeFile(name, CorvantaMainForm);
        continue;
      }
      if (!known && !nmea) {
        ReadTripLogFromTableFile(name, CorvantaMainForm);
        continue;
      }
      // Declared after the branches that open import windows, so it covers only the readers that
      // run without one, and it is released at the end of each file's turn.
      WaitCursor wait;
      if (kind == KmlFile || kind == GpxFile)
        ImportXmlTripLogFile(name);
      else if (kind == TripLogFile)
        TripLogCollection().ReadFromTripLogFile(name);
      else
        importNmeaFile(name);
    } catch (const std::exception& e) {
      tell(QString::fromUtf8(e.what()), mtWarning);
    }
  }
}

// The trip logs themselves (for a paste into the program) and their KML or
// GPX text (for other programs), in one opening of the clipboard.
void copyTripLogs(QTreeWidget& list, TTextFileIndex form) {
  // Unlike copyStops, this does not ask for all rows when none are selected, so copying with no
  // selection can leave the clipboard untouched.
  const std::vector<TTripLog*> logs = affectedLogs(list, false, true);
  if (logs.empty()) return;
  TClipboardStream stream;
  for (TTripLog* log : logs) log->SaveInStream(stream);
  auto mime = std::make_unique<QMimeData>();
  mime->setData(kClipboardFormatTripLog, stream.ClipboardBlock());
  mime->setText(TripLogsText(logs, form, QString()));
  // Both forms are placed in one object because setting the clipboard again would replace the
  // first. Ownership passes on with the move.
  TClipboardStream::SetClipboardData(std::move(mime));
}

void copyStops(QTreeWidget& list) {
  const std::vector<TTripLog*> logs = affectedLogs(list, true, true);
  if (logs.empty()) return;
  auto mime = std::make_unique<QMimeData>();
  mime->setText(StopsKmlText(logs, Doc().DocumentFileName));
  TClipboardStream::SetClipboardData(std::move(mime));
}

void pasteTripLogs() {
  TTripLogCollection& trips = TripLogCollection();
  try {
    // The program's own format is tried first, since copyTripLogs puts KML or GPX text beside it
    // and the text alone would lead to the XML import. A damaged block is reported and ends the
    // paste without falling back to that text.
    if (TClipboardStream::ClipboardHasFormat(kClipboardFormatTripLog)) {
      TClipboardStream stream;
      if (!stream.ReadFromClipboard(kClipboardFormatTripLog)) {
        tell(QStringLiteral("The trip logs on the clipboard are damaged."), mtError);
        return;
      }
      const int before = trips.GetTripLogCount();
      trips.ReadFromStream(stream, kClipboardTripLogVersion, Doc().currentTimingPlanIndex(),
                           QStringLiteral("the clipboard"));
      // The undo step is added only when the count has grown. Going from 3 to 5 trip logs, it is
      // given 3, the index of the first pasted one.
      if (trips.GetTripLogCount() > before) {
        DocumentUndoList().Add(std::make_unique<TUndoPasteTripLog>(before));
        Doc().DocumentSaved = false;
      }
      return;
    }
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime || !mime->hasText()) return;
    // QBuffer works on this array without copying it, so the array must be declared first and stay
    // unchanged while the buffer is in use.
    QByteArray text = mime->text().toUtf8();
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    // KML or GPX text; other text is a table for the text import window.
    if (!text.contains("<kml") && !text.contains("<gpx")) {
      ReadTripLogFromString(QString::fromUtf8(text), CorvantaMainForm);
      return;
    }
    ImportXmlTripLogs(buffer, QStringLiteral("the clipboard"));
  } catch (const std::exception& e) {
    tell(QString::fromUtf8(e.what()), mtError);
  }
}

QAction* addAction(QWidget& owner, QMenu* menu, const char* objectName, const QString& caption, const QString& hint) {
  // Without a menu the action belongs to the owner widget at first; import and paste are then
  // moved to the pop-up by their callers.
  auto* action = new QAction(caption, menu ? static_cast<QObject*>(menu) : &owner);
  action->setObjectName(QLatin1String(objectName));
  action->setStatusTip(hint);
  if (menu) menu->addAction(action);
  return action;
}

}  // namespace

void InstallGPSTripListCommands(QTreeWidget& List) {
  // The property marks a list that is already set up. A second pass would add another pop-up and
  // connect the handlers twice.
  if (List.property("tripListCommands").toBool()) return;
  List.setProperty("tripListCommands", true);
  List.setSelectionMode(QAbstractItemView::ExtendedSelection);
  QTreeWidget* list = &List;

  // The pop-up, its commands enabled and checked as it opens.
  auto* popup = new QMenu(list);
  popup->setObjectName(QStringLiteral("TripListMenu"));
  List.setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(list, &QWidget::customContextMenuRequested, list, [list, popup](const QPoint& at) {
    UpdateGPSTripListCommands(*list);
    // Scroll areas report the position in viewport coordinates, so mapping through the list itself
    // would be off by the header's height.
    popup->popup(list->viewport()->mapToGlobal(at));
  });

  auto* import = addAction(List, nullptr, "TripImport", QStringLiteral("&Import Trip Log..."),
                           QStringLiteral("Import Trip Log from a text file"));
  import->setParent(popup);
  // The list serves as context object here and below, so the handlers that capture its pointer are
  // disconnected when it is destroyed.
  QObject::connect(import, &QAction::triggered, list, [] { importTripLogs(); });

  auto* exportMenu = new QMenu(QStringLiteral("&Export"), popup);
  exportMenu->setObjectName(QStringLiteral("TripExportMenu"));
  QAction* exportTrip = addAction(List, exportMenu, "TripExport", QStringLiteral("&Export Trip Log..."),
                                  QStringLiteral("Export Trip Log as a text file"));
  QObject::connect(exportTrip, &QAction::triggered, list, [list] { exportTripLogs(*list); });
  QAction* stops = addAction(List, exportMenu, "TripExportStops", QStringLiteral("E&xport Stops..."),
                             QStringLiteral("Export Stops from Selected Trip Logs to Google KML"));
  QObject::connect(stops, &QAction::triggered, list, [list] { exportStops(*list); });

  auto* copyMenu = new QMenu(QStringLiteral("Copy"), popup);
  copyMenu->setObjectName(QStringLiteral("TripCopyMenu"));
  QAction* kml = addAction(List, copyMenu, "TripCopyKML", QStringLiteral("Copy as Google &KML"), QString());
  QObject::connect(kml, &QAction::triggered, list, [list] { copyTripLogs(*list, TFGoogleKml); });
  QAction* gpx = addAction(List, copyMenu, "TripCopyGPX", QStringLiteral("Copy as &GPX"), QString());
  QObject::connect(gpx, &QAction::triggered, list, [list] { copyTripLogs(*list, TFGpx); });
  QAction* copyStopsAction =
      addAction(List, copyMenu, "TripCopyStops", QStringLiteral("Copy &Stops as Google KML"), QString());
  QObject::connect(copyStopsAction, &QAction::triggered, list, [list] { copyStops(*list); });
  // The copy short cuts work while the list has the focus.
  for (auto [a, key] :
       {std::pair{kml, QKeySequence(Qt::CTRL | Qt::Key_C)}, std::pair{gpx, QKeySequence(Qt::CTRL | Qt::Key_B)}}) {
    a->setShortcut(key);
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // A widget shortcut works for the widgets its action was added to. Being in the copy submenu
    // is not enough for the keys to reach the list.
    List.addAction(a);
  }

  auto* paste = addAction(List, nullptr, "TripPaste", QStringLiteral("&Paste"),
                          QStringLiteral("Paste|Paste trip log(s) from the clipboard"));
  paste->setParent(popup);
  QObject::connect(paste, &QAction::triggered, list, [] { pasteTripLogs(); });

  // Comes after the other actions are built because it takes them as arguments along with the
  // pop-up.
  AddGPSTripListEditCommands(List, *popup, import, exportMenu->menuAction(), copyMenu->menuAction(), paste);
  // The commands follow the selection, so that the keys and the pop-up agree.
  QObject::connect(list, &QTreeWidget::itemSelectionChanged, list, [list] { UpdateGPSTripListCommands(*list); });
  // The clipboard outlives the list, so the context object matters here: without it a clipboard
  // change after the view closes would use a dangling pointer.
  QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, list,
                   [list] { UpdateGPSTripListCommands(*list); });
  // Sets the first state, as neither signal has fired yet.
  UpdateGPSTripListCommands(List);
}
