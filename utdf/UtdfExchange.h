#pragma once
// The UTDF exchange as the file roads and the model see it: the services
// the program installs at start-up, answering every import and export.
#include "documents/UtdfServices.h"

// Forgets the UTDF data kept from earlier imports and exports: the node list,
// the common timing-plan IDs and the [Network] values.
void CleanUTDFData();

class TUtdfExchange : public IUtdfServices {
 public:
  bool Available() const override { return true; }
  bool Implements(const char* Member) const override;
  bool ImportUTDFFiles(const QString& FileName, const TUTDFFileConfiguration& FileNames) override;
  bool ExportUTDFFiles(const QString& FileName, TUTDFFileConfiguration& FileNames, QString* Why = nullptr,
                       AtomicFileSet* Set = nullptr) override;
  bool ImportNewUTDFFile(const QString& FileName, bool ExclusiveRead, bool Merge, int FileTablesPrecluded) override;
  bool ExportNewUTDFFile(const QString& FileName, QIODevice& Out) override;
  bool CheckNewUTDFFile(const QString& FileName) override;
  void CleanUTDFData() override;
};

// The program's one exchange object.
TUtdfExchange& UtdfExchange();

// Makes the exchange the program's UTDF services: what the program does at
// start-up, and what window-free tools and fuzz targets do to take the same road.
void InstallUtdfExchange();
// Undoes InstallUtdfExchange (the tools and tests that install it for a while).
void UninstallUtdfExchange();
