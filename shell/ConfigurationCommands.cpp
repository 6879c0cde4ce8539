/*
 * Puts dialogs around the configuration reader and writer. Saving asks for a name, then for the
 * parts, then writes; merging asks for a name only when none came in, and the reader calls back
 * for the parts. File Open reaches the same merge through the format object registered at the end,
 * which passes an error on as the global error message instead of showing a message box itself.
 */
#include "shell/ConfigurationCommands.h"

#include <QApplication>
#include <QFileInfo>

#include "analysis/ConfigurationFile.h"
#include "analysis/windows/FileConfigForm.h"
#include "appbase/ErrorMsgUtils.h"
#include "documents/FileFormats.h"
#include "model/DocumentContext.h"
#include "platform/widgets/DialogOwner.h"
#include "shell/DocumentCommands.h"

namespace {

// Handed to MergeConfigurationFile as its callback. The leading true asks for the merging form of
// the chooser, where SaveConfigurationInFile passes false; the dialog's owner is looked up at each
// call, so the chooser belongs to the dialog active then.
bool chooseParts(TConfigSubcategoryIndexSet present, TConfigSubcategoryIndexSet& chosen, bool& replaceColumns) {
  return TFileConfigForm::Choose(true, present, chosen, replaceColumns, ActiveDialogOwner());
}

// Empty for a document without a file name, which leaves the dialog without a starting folder;
// "C:/work/main.xyz" gives "C:/work".
QString startFolder() {
  const QString document = Doc().DocumentFileName;
  return document.isEmpty() ? QString() : QFileInfo(document).absolutePath();
}

// File Open of a configuration file merges it, as the Merge button does.
class ConfigFileFormat : public IFileFormat {
 public:
  bool Reads(FileTypeIndex kind, int) const override { return kind == ConfigFile; }
  FileReadTarget ReadTarget(FileTypeIndex) const override { return FileReadTarget::OpenDocument; }
  bool ReadFile(const FileReadRequest& request) override {
    const TConfigMergeResult result = MergeConfigurationFile(request.FileName, chooseParts);
    // Error and Merged are tested apart: a merge that did not take place and has no error text
    // returns false without a message.
    if (!result.Error.isEmpty())
      SetGlobalErrorMsg(result.Error, QStringLiteral("ReadConfigurationFromFile"), kUnspecificErrorCode, 0, mtError);
    return result.Merged;
  }
};

}  // namespace

QStringList SaveConfigDialogFilters() {
  return {QStringLiteral("Corvanta Configuration Files (*.CorvCfg)"),
          QStringLiteral("Halvetor Configuration (*.VornaCfg)"), QStringLiteral("Any file (*.*)")};
}

QStringList OpenConfigDialogFilters() {
  return {QStringLiteral("Corvanta Configuration (*.CorvCfg *.VornaCfg)"),
          QStringLiteral("Halvetor Configuration (*.VornaCfg)"), QStringLiteral("Any file (*.*)")};
}

bool SaveConfigurationInFile() {
  FileDialogRequest request;
  request.Save = true;
  request.Title = kSaveConfigDialogTitle;
  request.Filters = SaveConfigDialogFilters();
  request.InitialDir = startFolder();
  request.DefaultSuffix = QStringLiteral("CorvCfg");
  if (!FileChooser().Run(request)) return false;
  TConfigSubcategoryIndexSet chosen = 0;
  bool replace = false;
  // The parts are asked for after the name and before the writing, so cancelling either dialog
  // leaves the disk untouched. The chooser fills replace as well, but a save has no use for it.
  if (!TFileConfigForm::Choose(false, kAllConfigParts, chosen, replace, ActiveDialogOwner())) return false;
  QString error;
  if (!SaveConfigurationFile(request.FileName, chosen, &error)) {
    MessageDlg(error, mtError, btn(mbOK));
    return false;
  }
  return true;
}

bool ReadConfigurationFromFile(const QString& fileName) {
  QString name = fileName;
  // Only an empty name brings up the open dialog; a caller that has a name goes straight to the
  // merge.
  if (name.isEmpty()) {
    FileDialogRequest request;
    request.Title = kOpenConfigDialogTitle;
    request.Filters = OpenConfigDialogFilters();
    request.InitialDir = startFolder();
    request.DefaultSuffix = QStringLiteral("CorvCfg");
    request.AcceptLabel = QStringLiteral("Merge");
    if (!FileChooser().Run(request)) return false;
    name = request.FileName;
  }
  const TConfigMergeResult result = MergeConfigurationFile(name, chooseParts);
  if (!result.Error.isEmpty()) MessageDlg(result.Error, mtError, btn(mbOK));
  return result.Merged;
}

void InstallConfigurationFileFormat() {
  // Static, so that the registered object lives on after this function returns.
  static ConfigFileFormat format;
  FileFormats().Register(format);
}
