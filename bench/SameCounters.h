#pragma once
// The CSV output takes its columns from the first row it writes and stops
// the program at a later row that brings a counter the first did not have.
// Every benchmark of a program with counters of different names ends with
// SameCounters and the program's whole list, so that every row has them
// all (0 where a counter does not apply to the row).
#include <benchmark/benchmark.h>

#include <initializer_list>

inline void SameCounters(benchmark::State& state, std::initializer_list<const char*> names) {
  for (const char* name : names) state.counters.try_emplace(name, 0.0);
}
