/*
 * Builds the fixed table of spoken phrases, maps command numbers to commands and carries out a
 * recognised command. The table is built once and flattened into phrase and number pairs for the
 * recognizer; what comes back is a number, which VoiceCommandOfId turns into a command by its
 * range. The dispatcher then checks its attention flag, acknowledges, and acts through the
 * VoiceCommandTargets it is handed. The numbers in the table and the ranges must therefore be
 * changed together.
 */
#include "shell/VoiceCommands.h"

#include "documents/FileKinds.h"

namespace {

// Lists the rules in grammar order. A rule's number has to fall inside its family's range in
// VoiceCommandOfId, because the dispatcher sees the number and not the rule's name.
std::vector<VoiceCommandRule> makeRules() {
  std::vector<VoiceCommandRule> rules;
  auto add = [&rules](const char* name, int id, std::initializer_list<const char*> phrases) {
    VoiceCommandRule r;
    r.Name = QString::fromLatin1(name);
    r.Id = id;
    for (const char* p : phrases) r.Phrases << QString::fromLatin1(p);
    rules.push_back(std::move(r));
  };
  // Each family uses its own words and those of the families before it.
  add("ListenA", 1, {"start listening", "start listening please"});
  add("ListenB", 2, {"listen to me", "please listen to me"});
  add("ListenC", 3, {"pay attention", "please pay attention"});
  add("ListenD", 4, {"wake up"});
  add("DontListenA", 11, {"stop listening"});
  add("DontListenB", 12, {"don't listen", "don't listen to me"});
  add("DontListenC", 13, {"sleep", "sleep please"});
  add("FileSaveA", 21, {"save file"});
  add("FileSaveB", 22, {"save diagram"});
  add("FileSaveC", 23, {"save file please", "please save file"});
  add("StartGPSA", 31, {"start tracking"});
  add("StartGPSB", 32, {"start gee pee ess"});
  add("StartGPSC", 33, {"gee pee ess on", "tracking on"});
  add("StartGPSD", 34, {"connect gee pee ess", "connect"});
  add("StopGPSA", 41, {"stop tracking"});
  add("StopGPSB", 42, {"stop gee pee ess"});
  add("StopGPSC", 43, {"gee pee ess off", "tracking off"});
  add("StopGPSD", 44, {"disconnect gee pee ess", "disconnect"});
  add("StartLogA", 51, {"start recording"});
  add("StartLogB", 52, {"start logging"});
  add("StartLogC", 53, {"start trip log", "trip log on"});
  add("StopLogA", 61, {"stop recording"});
  add("StopLogB", 62, {"stop logging"});
  add("StopLogC", 63, {"stop trip log", "trip log off"});
  // Every verb with every noun: 28 rules.
  const char* const verbs[] = {"mark", "get", "take", "add"};
  const char* const nouns[] = {"location", "position", "reading", "spot", "coordinates", "measurement", "point"};
  int id = 71;
  for (const char* verb : verbs)
    for (const char* noun : nouns) {
      // Numbers run from 71 to 98, so n runs from 0 to 27. The letters last up to n = 25; "add
      // measurement" (n = 26) becomes GetCoordinates1 and "add point" (n = 27) GetCoordinates2. An
      // eighth noun would give 32 rules, up to number 102, and run into the range of the Next
      // family.
      const int n = id - 71;
      const QString suffix = n < 26 ? QString(QChar(u'A' + n)) : QString::number(n - 25);
      VoiceCommandRule r;
      r.Name = QStringLiteral("GetCoordinates") + suffix;
      r.Id = id++;
      r.Phrases << QStringLiteral("%1 %2").arg(QLatin1String(verb), QLatin1String(noun));
      rules.push_back(std::move(r));
    }
  add("NextIntA", 101, {"next intersection", "next"});
  add("NextIntB", 102, {"next signal"});
  add("NextIntC", 103, {"next node"});
  add("NextIntD", 104, {"step forward"});
  add("NextIntE", 105, {"go forward"});
  add("PrevIntA", 111, {"previous intersection", "previous"});
  add("PrevIntB", 112, {"previous signal"});
  add("PrevIntC", 113, {"previous node"});
  add("PrevIntD", 114, {"step backward"});
  add("PrevIntE", 115, {"go backward"});
  // The order north, south, east, west must hold in both groups of four, since CompassOfVoiceId
  // derives the direction from the number's distance to 121.
  add("GoIntNorth", 121, {"go north"});
  add("GoIntSouth", 122, {"go south"});
  add("GoIntEast", 123, {"go east"});
  add("GoIntWest", 124, {"go west"});
  add("GoIntNorthA", 125, {"step north", "next intersection north"});
  add("GoIntSouthA", 126, {"step south", "next intersection south"});
  add("GoIntEastA", 127, {"step east", "next intersection east"});
  add("GoIntWestA", 128, {"step west", "next intersection west"});
  add("SynchClocksA", 131, {"synchronize clocks"});
  add("SynchClocksB", 132, {"synchronize clocks now"});
  add("SynchClocksC", 133, {"synch clocks now", "synch clocks"});
  return rules;
}

}  // namespace

const std::vector<VoiceCommandRule>& VoiceCommandRules() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for callers.
  static const std::vector<VoiceCommandRule> rules = makeRules();
  return rules;
}

std::vector<SpeechPhrase> VoiceCommandPhrases() {
  std::vector<SpeechPhrase> phrases;
  // Phrases of one rule share its number: "next intersection" and "next" both arrive as 101, and
  // the recognizer is not given the rule's name.
  for (const VoiceCommandRule& r : VoiceCommandRules())
    for (const QString& p : r.Phrases) phrases.push_back({p, r.Id});
  return phrases;
}

// The ranges are mostly wider than the table, which leaves room for further phrases in a family.
// Numbers in the gaps, such as 0, 10 or 129, give None.
VoiceCommand VoiceCommandOfId(int id) {
  if (id >= 1 && id <= 7) return VoiceCommand::AttentionOn;
  if (id >= 11 && id <= 19) return VoiceCommand::AttentionOff;
  if (id >= 21 && id <= 29) return VoiceCommand::Save;
  if (id >= 31 && id <= 39) return VoiceCommand::ConnectGPS;
  if (id >= 41 && id <= 49) return VoiceCommand::DisconnectGPS;
  if (id >= 51 && id <= 59) return VoiceCommand::StartLogging;
  if (id >= 61 && id <= 69) return VoiceCommand::StopLogging;
  if (id >= 71 && id <= 99) return VoiceCommand::Measure;
  if (id >= 101 && id <= 109) return VoiceCommand::Next;
  if (id >= 111 && id <= 119) return VoiceCommand::Previous;
  if (id >= 121 && id <= 128) return VoiceCommand::Compass;
  if (id >= 131 && id <= 139) return VoiceCommand::SynchronizeClocks;
  return VoiceCommand::None;
}

VoiceCompass CompassOfVoiceId(int id) {
  if (VoiceCommandOfId(id) != VoiceCommand::Compass) return VoiceCompass::None;
  // The remainder matches the values of VoiceCompass: 122 ("go south") gives 1, South, and 128
  // ("step west") gives 7 % 4 = 3, West. The range check before it keeps numbers below 121 from
  // producing a negative remainder.
  return VoiceCompass((id - 121) % 4);
}

// None has no opposite and stays None, so a caller has to rule it out before comparing two
// directions.
VoiceCompass OppositeCompass(VoiceCompass c) {
  switch (c) {
    case VoiceCompass::North:
      return VoiceCompass::South;
    case VoiceCompass::South:
      return VoiceCompass::North;
    case VoiceCompass::East:
      return VoiceCompass::West;
    case VoiceCompass::West:
      return VoiceCompass::East;
    case VoiceCompass::None:
      break;
  }
  return VoiceCompass::None;
}

void TVoiceCommandDispatcher::Recognized(int rawId, const QString& text, VoiceCommandTargets& t) {
  // Just the low byte counts: 257 is taken as 1. Numbers above 255 can therefore not be told apart
  // from small ones, which limits how far the table can grow.
  const int id = int(uint8_t(rawId));
  const VoiceCommand command = VoiceCommandOfId(id);
  // While attention is off, everything except the wake-up phrases is dropped here, before any tone
  // or speech.
  if (command != VoiceCommand::AttentionOn && !PayingAttention) return;

  // The acknowledgement comes before the action and does not depend on it: a command that finds no
  // open dialog is still acknowledged. The mode is read once and used again for the intersection
  // name at the end.
  const VoiceAcknowledgement mode = t.AcknowledgementMode();
  if (mode == VoiceAcknowledgement::WithATone) {
    t.PlayTone();
  } else if (mode == VoiceAcknowledgement::ByRepeating) {
    t.Speak(text, true);
  }
  // Waking up is complete here; saying it again while attention is already on just acknowledges
  // once more.
  if (command == VoiceCommand::AttentionOn) {
    PayingAttention = true;
    return;
  }

  // Read once before acting, so the check describes the dialog as it was when the command arrived.
  const bool dialogOpen = t.PositionsDialogOpen();
  bool navigated = false;  // a navigation command notes the intersection it leaves the dialog on
  switch (command) {
    case VoiceCommand::AttentionOff:
      PayingAttention = false;
      break;
    case VoiceCommand::Save: {
      const QString name = t.DocumentFileName();
      // Cuts the path after the last separator of either kind. Without a separator both searches
      // give -1, so the cut starts at 0 and keeps the whole name.
      const QString file =
          name.mid(std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
      // An unnamed document, or one still carrying the placeholder name in any folder and any
      // letter case, has no name of its own to be saved under, so the command leaves it alone.
      if (!name.isEmpty() && file.compare(kNoNameDiagramFile, Qt::CaseInsensitive) != 0) t.SaveDocument();
      break;
    }
    case VoiceCommand::ConnectGPS:
      t.ConnectGPS();
      break;
    case VoiceCommand::DisconnectGPS:
      t.DisconnectGPS();
      break;
    case VoiceCommand::StartLogging:
    case VoiceCommand::StopLogging:
      t.SetLoggingTrips(command == VoiceCommand::StartLogging);
      break;
    case VoiceCommand::Measure:
      if (dialogOpen) t.GetGPSMeasurement();
      break;
    case VoiceCommand::Next:
      if (dialogOpen) {
        t.NextIntersection();
        navigated = true;
      }
      break;
    case VoiceCommand::Previous:
      if (dialogOpen) {
        t.PreviousIntersection();
        navigated = true;
      }
      break;
    case VoiceCommand::Compass:
      if (dialogOpen) {
        const VoiceCompass said = CompassOfVoiceId(id);
        const VoiceCompass forward = t.ForwardOrientation();
        // A direction is turned into next or previous relative to the artery. With East as
        // forward, "go east" steps to the next intersection, "go west" to the previous one, and
        // "go north" moves nowhere. An unknown orientation must be excluded first, as None would
        // otherwise count as its own opposite.
        if (forward != VoiceCompass::None && said == forward)
          t.NextIntersection();
        else if (forward != VoiceCompass::None && said == OppositeCompass(forward))
          t.PreviousIntersection();
        // Set even when the direction did not lie along the artery, so the speaker hears the name
        // of the intersection where the dialog remains.
        navigated = true;
      }
      break;
    case VoiceCommand::SynchronizeClocks:
      t.SynchronizeClocksNow();
      break;
    case VoiceCommand::AttentionOn:
    case VoiceCommand::None:
      break;
  }
  if (navigated && mode == VoiceAcknowledgement::ByRepeating) {
    // Asked for after the move, so it names the new intersection. Passing false leaves the
    // repeated phrase, which may still be sounding, uncancelled.
    const QString name = t.EditedIntersection();
    if (!name.isEmpty()) t.Speak(name, false);
  }
}
