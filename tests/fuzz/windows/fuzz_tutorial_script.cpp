// libFuzzer target: arbitrary bytes as an installed tutorial script, whose
// titles and description the scan shortly after start-up reads. The read
// must end in time proportional to the file, whatever it holds, and keep
// only what the file names.
// Run it with limits: -rss_limit_mb=512 -malloc_limit_mb=256.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/FuzzScratchFolder.h"
#include "shell/TutorialScripts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString file = fuzzing::scratchFolder("tutorial") + QStringLiteral("/Script.html");
  fuzzing::writeScratchFile(file, reinterpret_cast<const char*>(data), size);
  TutorialScriptList list;
  if (!ReadTutorialScript(file, list)) std::abort();
  if (list.Scripts.size() > 1) std::abort();  // one description at most
  for (const auto& script : list.Scripts)
    if (script.FileName != file || script.Description.size() > qsizetype(size)) std::abort();
  for (auto it = list.Titles.cbegin(); it != list.Titles.cend(); ++it)
    if (it.value() != file || it.key().size() > qsizetype(size)) std::abort();
  return 0;
}
