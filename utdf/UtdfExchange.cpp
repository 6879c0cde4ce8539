/*
 * Carries calls made through the program's UTDF services interface to the free import, export,
 * check and clean functions, handing back their results unchanged. The exchange object holds no
 * data itself; what a clean resets lives in the shared node list and UTDF state.
 */
#include "utdf/UtdfExchange.h"

#include <cstring>

#include "utdf/UtdfFiles.h"
#include "utdf/UtdfIntersection.h"
#include "utdf/UtdfState.h"

void CleanUTDFData() {
  UtdfIntersections().Clear();
  TUtdfUnitState& s = UtdfState();
  s.UtdfCommonTimingPlanIDs.clear();
  s.UtdfCountDurationMinutes = 0;
  s.UtdfCollectedBy.clear();
  s.UtdfMetricUnits = false;
  s.UtdfYellowTime = DefaultUtdfYellowTime();
  s.UtdfAllRedTime = DefaultUtdfAllRedTime();
  s.UtdfNetworkCycleLength = 0;
}

// The leading :: picks the free function; without it the member would call itself without end.
void TUtdfExchange::CleanUTDFData() { ::CleanUTDFData(); }

bool TUtdfExchange::ImportUTDFFiles(const QString& FileName, const TUTDFFileConfiguration& FileNames) {
  return ::ImportUTDFFiles(FileName, FileNames);
}

bool TUtdfExchange::ExportUTDFFiles(const QString& FileName, TUTDFFileConfiguration& FileNames, QString* Why,
                                    AtomicFileSet* Set) {
  return ::ExportUTDFFiles(FileName, FileNames, Why, Set);
}

bool TUtdfExchange::ImportNewUTDFFile(const QString& FileName, bool ExclusiveRead, bool Merge,
                                      int FileTablesPrecluded) {
  return ::ImportNewUTDFFile(FileName, ExclusiveRead, Merge, TFileTableLoadedSet(FileTablesPrecluded));
}

bool TUtdfExchange::ExportNewUTDFFile(const QString& FileName, QIODevice& Out) {
  return ::ExportNewUTDFFile(FileName, Out);
}

bool TUtdfExchange::CheckNewUTDFFile(const QString& FileName) { return ::CheckNewUTDFFile(FileName); }

// Names match exactly, case included, and the list is kept by hand: "Available" gives false, as
// would a new service not added here.
bool TUtdfExchange::Implements(const char* Member) const {
  for (const char* m : {"ImportUTDFFiles", "ExportUTDFFiles", "ImportNewUTDFFile", "ExportNewUTDFFile", "CleanUTDFData",
                        "CheckNewUTDFFile"})
    if (std::strcmp(Member, m) == 0) return true;
  return false;
}

TUtdfExchange& UtdfExchange() {
  static TUtdfExchange exchange;
  return exchange;
}

void InstallUtdfExchange() { SetUtdfServices(&UtdfExchange()); }

void UninstallUtdfExchange() {
  // Comparing addresses leaves services installed by someone else in place.
  if (&UtdfServices() == &UtdfExchange()) SetUtdfServices(nullptr);
}
