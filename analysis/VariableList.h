#pragma once
// Where a formula's variables come from: the report quantities of a node or
// a GPS point hand an evaluation their values through this interface. Rows
// are the tables a formula names (row 0 also serves plain column references),
// columns are 1-based.
#include <cstdint>
#include <vector>

class TVariableList {
 public:
  virtual ~TVariableList() = default;
  virtual uint32_t GetRowCount() { return 1; }
  virtual uint32_t GetColumnCount(uint32_t RowNum) = 0;
  virtual double GetNumber(uint32_t ColNum, uint32_t RowNum) = 0;
};

using TDoubleArray = std::vector<double>;

// One row of values, shared with its creator: values written into the array
// after creation are seen. Rows 0 and 1 both mean that row.
class TDoubleArrayVariableList : public TVariableList {
 public:
  explicit TDoubleArrayVariableList(const TDoubleArray& data) : Data(data) {}
  uint32_t GetColumnCount(uint32_t RowNum) override;
  // Throws EExpressionException "Nonexistent data row number: #%d." for a row
  // above 1 and "Nonexistent data column number: #%d." for column 0 or one
  // beyond the array.
  double GetNumber(uint32_t ColNum, uint32_t RowNum) override;

  const TDoubleArray& Data;
};
