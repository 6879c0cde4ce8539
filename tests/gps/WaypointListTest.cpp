/*
 * Checks how an intersection's name is taken from a waypoint, and that the waypoint list behind
 * the free functions keeps its entries between calls.
 */
#include <gtest/gtest.h>

#include "gps/WaypointList.h"

namespace {

// The name an unnamed intersection takes from a waypoint.
TEST(WaypointList, IntersectionNameFromWaypoint) {
  struct Case {
    const char* identification;
    const char* comment;
    const char* expected;
  };
  // Only the placeholder identifications, matched without regard to case, fall back to the
  // comment's first line that is not empty. A line holding one space counts as a name, and an
  // empty identification is no placeholder, so its comment is ignored.
  const Case cases[] = {
      {"Main & 1st", "ignored comment", "Main & 1st"},
      {"Untitled Placemark", "\n\nOak Street\nmore", "Oak Street"},
      {"untitled placemark", "\r\n\r\nElm\r\n", "Elm"},
      {"Untitled Placemark", "\n \nx", " "},
      {"Imported from Coordinate File", "First line", "First line"},
      {"IMPORTED FROM SHAPE FILE", "Pine", "Pine"},
      {"Manually entered position", "", ""},
      {"Manually entered position", "\n\r\n", ""},
      {"", "a comment", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IntersectionNameFromWaypoint(QString::fromUtf8(c.identification), QString::fromUtf8(c.comment)),
              QString::fromUtf8(c.expected))
        << c.identification << " / " << c.comment;
}

TEST(WaypointList, CentralListIsShared) {
  // The list outlives a single test, so it is emptied before use and again at the end.
  ClearWaypointArray();
  TGPSWaypoint w;
  w.Identification = QStringLiteral("A");
  w.Latitude = 0.7;
  AppendWaypoint(w);
  w.Identification = QStringLiteral("B");
  AppendWaypoint(w);
  ASSERT_EQ(WaypointArray().size(), 2u);
  EXPECT_EQ(WaypointArray()[1].Identification, QStringLiteral("B"));
  ClearWaypointArray();
  EXPECT_TRUE(WaypointArray().empty());
}

}  // namespace
