#pragma once
// Small UTDF layouts built in code for the conversion tests: nodes at network
// positions, legs between them (both ends), link lengths and plans.
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/NetworkEditing.h"
#include "utdf/UtdfIntersection.h"
#include "utdf/UtdfState.h"

struct UtdfLayoutBuilder {
  // A node with its layout; a signalized node gets one plan "P1" of 100 s.
  static TUtdfIntersection* Node(int id, float x, float y, NodeTypeIndex type = SignalizedIntersection) {
    TUtdfIntersection* n = GetUTDFIntersectionWithID(id, true);
    n->LayoutData.X = x;
    n->LayoutData.Y = y;
    n->LayoutData.NodeType = type;
    n->FileTableLoaded |= TableBit(IsLayoutTableLoaded);
    if (type == SignalizedIntersection && n->TimingPlan.empty()) {
      n->TimingPlan.emplace_back();
      n->TimingPlan.back().PlanID = QStringLiteral("P1");
      n->TimingPlan.back().CycleLength = 100;
    }
    return n;
  }
  // b lies in direction leg of a; distance is the length of the link between
  // them (0: none given), stored on the entries of the links into each.
  static void Link(TUtdfIntersection* a, ApproachDirectionIndex leg, TUtdfIntersection* b, float distance = 0) {
    const ApproachDirectionIndex back = OppositeApproachDirection[leg];
    a->LayoutData.LinkData[leg].ConnectingIntID = b->IDNumber;
    b->LayoutData.LinkData[back].ConnectingIntID = a->IDNumber;
    b->LayoutData.LinkData[leg].Distance = distance;  // leg-bound traffic enters b from a
    a->LayoutData.LinkData[back].Distance = distance;
  }
  static void Map(TUtdfIntersection* n, ApproachDirectionIndex north, ApproachDirectionIndex south,
                  ApproachDirectionIndex east, ApproachDirectionIndex west) {
    n->RectangularMapping[0].ApproachDirection = north;
    n->RectangularMapping[1].ApproachDirection = south;
    n->RectangularMapping[2].ApproachDirection = east;
    n->RectangularMapping[3].ApproachDirection = west;
  }
  static void ResetAll() {
    SetNetworkEditingHost(nullptr);
    Diagrams().reset();
    DocumentContext::instance().reset();
    UtdfIntersections().Clear();
    ResetUtdfState();
  }
};
