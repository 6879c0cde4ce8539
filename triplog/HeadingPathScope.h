#pragma once
// The log whose crossing analysis is running on this thread: it keeps the
// path that headings across long standstills and turns back search
// (TTripLog::GetHeading), built when a heading first needs it (most analyses
// need it nowhere) and dropped at the analysis's end.
class TTripLog;

namespace triplogdetail {
inline thread_local const TTripLog* headingPathKeptFor = nullptr;
}  // namespace triplogdetail
