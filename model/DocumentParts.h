#pragma once
// What the document holds beside its diagrams and intersections (the trip
// logs, the network's and the diagrams' annotations) is kept by collections
// of later libraries. Each registers itself here as a part of the document,
// the way a file format registers with the format registry, and the model
// and the diagram file reach every part through this one registry: clearing
// the document, deleting, restoring and shifting timing plans, splitting an
// artery, writing and reading the diagram file.
#include <cstdint>
#include <vector>

class TApplicableTimingPlans;
class TDiagramRoute;
class TStream;

// Where a part's records sit in the diagram file. Version 14: chunks inside
// the network group, a group (category) of its own, chunks inside each
// diagram group. Versions 12 and 13 carry a part of its own group as one
// counted section after the network records and a part of the diagram
// group as one counted section after each diagram record; a part of the
// network group is not stored in them.
enum class DocumentPartPlace { NetworkGroup, OwnGroup, DiagramGroup };

class IDocumentPart {
 public:
  virtual ~IDocumentPart() = default;

  virtual DocumentPartPlace Place() const = 0;
  // Whether a chunk of this category and subcategory (of the group the
  // place says) is the part's.
  virtual bool ReadsChunk(uint8_t category, uint8_t subCategory) const = 0;
  // Whether a timing-plan merge reads the part too (its items then name the
  // merged file's plans, shifted after the merge); else the merge skips it.
  virtual bool ReadWhenMergingTimingPlans() const { return false; }

  // Removes everything of the part (a read replacing the document, the
  // document emptied).
  virtual void Clear() = 0;
  // The applicable-timing-plan sets of the part's items: the document's own
  // (route nullptr) or those one diagram carries, in the part's item order.
  virtual std::vector<TApplicableTimingPlans*> PlanSets(TDiagramRoute* route) = 0;
  // An artery split: the items of from beyond distance (feet along it) move
  // to `to`, distance subtracted from their position. Default: nothing
  // belongs to a place along an artery.
  virtual void SplitDiagram(TDiagramRoute& from, TDiagramRoute& to, double distance);

  // Version 14: writes the part's chunks of the document (route nullptr;
  // only for a stream of the whole document) or of one diagram.
  virtual void SaveInStream(TStream& stream, TDiagramRoute* route) = 0;
  // At the header of one of its chunks: reads one item (a group of its own:
  // every group at the position) and leaves the stream at the first chunk
  // that is not its own. route: the diagram whose group holds the chunk,
  // else nullptr; timPlan: the document's current plan.
  virtual void ReadFromStream(TStream& stream, int version, int timPlan, TDiagramRoute* route) = 0;
  // Versions 12 and 13: the part's section after the network records (route
  // nullptr: the count and every record) or one diagram's (the count and
  // every record; reading: one item, the reader counts them).
  virtual void SaveInOldStream(TStream& stream, TDiagramRoute* route) = 0;
  virtual void ReadFromOldStream(TStream& stream, int version, int timPlan, TDiagramRoute* route) = 0;
};

// Which items of every part (the document's own and each diagram's) apply
// to one timing plan: what a deleted plan's undo gives the plan back to.
struct TPartPlanMembership {
  // Per part in registration order: the document's own items (index 0),
  // then each diagram's, in diagram order.
  std::vector<std::vector<std::vector<int>>> Including;
};

// The registered parts, not owned, in registration order.
class DocumentPartRegistry {
 public:
  // Registering a part twice keeps it once, at its first place.
  void Register(IDocumentPart& part);
  void Unregister(IDocumentPart& part);
  const std::vector<IDocumentPart*>& Parts() const { return parts_; }
  // The first part registered at place; nullptr when none is.
  IDocumentPart* At(DocumentPartPlace place) const;
  // The part of place that reads the chunk; nullptr when none does.
  IDocumentPart* ReadingChunk(DocumentPartPlace place, uint8_t category, uint8_t subCategory) const;

  void Clear();
  // Plan plan is deleted: every set drops it and renumbers those above.
  void DeletingTimingPlan(int plan);
  TPartPlanMembership IncludingPlan(int plan);
  // A deleted plan comes back: every set renumbers, those listed get it.
  void RestoringPlan(int plan, const TPartPlanMembership& membership);
  void SplitDiagram(TDiagramRoute& from, TDiagramRoute& to, double distance);

  // How many items of its own each part has, in registration order.
  std::vector<int> ItemCounts();
  // Adds shift to every plan index of the items a read added (those from
  // the count before it on; a part that was not registered then keeps its
  // items as they are).
  void ShiftPlansOfAddedItems(const std::vector<int>& countsBefore, int shift);

 private:
  std::vector<IDocumentPart*> parts_;
};
DocumentPartRegistry& DocumentParts();

// Registers a part for the life of the object (a test's fake).
class ScopedDocumentPart {
 public:
  explicit ScopedDocumentPart(IDocumentPart& part) : part_(part) { DocumentParts().Register(part_); }
  ~ScopedDocumentPart() { DocumentParts().Unregister(part_); }
  ScopedDocumentPart(const ScopedDocumentPart&) = delete;
  ScopedDocumentPart& operator=(const ScopedDocumentPart&) = delete;

 private:
  IDocumentPart& part_;
};
